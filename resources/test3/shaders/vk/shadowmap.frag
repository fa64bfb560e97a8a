#version 450

// Shadow pass: only depth is written.

void main() {
}
