// The scan of a GLSL source for its uniform names. The input is a recipe for
// a source: steps that each add either a declaration in one of the forms the
// scan reads ("uniform [precision] type name[array];", with any whitespace
// between the words, the semicolon and the array size attached or not), or
// a line of the input's own text with no word "uniform" in it. The scan must
// return exactly the declared names, in their order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/gl/Program.h"

namespace {

class Recipe {
public:
    Recipe(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool done() const { return at >= size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

const char* const precisions[] = {"", "lowp", "mediump", "highp"};
const char* const types[] = {"float", "vec2", "vec4", "mat4", "sampler2D", "int", "bool", "MyStruct"};
const char* const gaps[] = {" ", "\t", "\n", "  ", " \r\n\t"};

std::string gap(Recipe& recipe) { return gaps[recipe.next() % 5]; }

std::string identifier(Recipe& recipe) {
    static const std::string first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const std::string rest = first + "0123456789";
    const std::size_t length = 1 + recipe.next() % 12;
    std::string name(1, first[recipe.next() % first.size()]);
    while (name.size() < length)
        name += rest[recipe.next() % rest.size()];
    return name;
}

// The input's text, with every "uniform" in it made another word.
std::string filler(Recipe& recipe) {
    std::string text;
    for (std::size_t length = recipe.next() % 40; length > 0 && !recipe.done(); --length)
        text += static_cast<char>(recipe.next());
    for (std::size_t found; (found = text.find("uniform")) != std::string::npos;)
        text[found + 4] = 'x';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Recipe recipe(data, size);
    std::string source;
    std::vector<std::string> declared;
    while (!recipe.done()) {
        if (recipe.next() % 3 != 0) {
            source += "\n" + filler(recipe) + "\n";
            continue;
        }
        std::string declaration = "uniform" + gap(recipe);
        const char* precision = precisions[recipe.next() % 4];
        if (*precision)
            declaration += precision + gap(recipe);
        declaration += types[recipe.next() % 8] + gap(recipe);
        const std::string name = identifier(recipe);
        declaration += name;
        const std::uint8_t form = recipe.next();
        if (form % 3 == 1)
            declaration += "[" + std::to_string(1 + form % 16) + "]";
        else if (form % 3 == 2)
            declaration += gap(recipe) + "[" + std::to_string(1 + form % 16) + "]";
        declaration += (form & 0x80) ? gap(recipe) + ";" : ";";
        source += gap(recipe) + declaration + gap(recipe);
        declared.push_back(name);
    }
    if (base::gl::Program::uniformNames(source) != declared)
        __builtin_trap();
    return 0;
}
