#version 330 core

// Depth pass: only depth is written.

void main() {
}
