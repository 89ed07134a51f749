// CEL: a comment line, the cell line "0 a b c alpha beta gamma", one line per atom, "*" at the end.
#include <string_view>
#include <vector>

#include "dovrin/Dovrin.h"
#include "dovrin/Elements.h"
#include "dovrin/NumberText.h"
#include "dovrin/StructureFiles.h"

namespace dovrin {

namespace {
// Splits text into lines; accepts CR LF, LF and a last line without an end.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    // The views point into the caller's buffer, so that buffer must outlive them. A closing line
    // end adds no empty line: "a\r\nb\r\n" gives "a" and "b", while "a\n\n" gives "a" and an empty
    // line.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Runs of spaces and tabs count as one separator, so columns may be padded freely. A blank line
// gives an empty list, which ReadCel uses to skip it. The tokens are views into the line, not
// copies.
std::vector<std::string_view> SplitTokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

// The atom arrays and the written files carry floats: a value beyond their range would come back as infinity.
constexpr const char* kOutOfRange = "number outside the single-precision range.";

// The line number counts from 1, so callers holding an index into the line list pass it plus one.
FileResult Malformed(const std::string& path, size_t line, const std::string& what)
{
    return { DOVRIN_ERR_FORMAT, "Malformed CEL file \"" + path + "\", line " + std::to_string(line) + ": " + what };
}
} // namespace

// Everything is read into a local cell that replaces the caller's only after the end mark is
// found. Every error return before that leaves the caller's cell as it was.
FileResult ReadCel(const std::string& path, Cell& cell)
{
    std::string text;
    FileResult read = ReadTextFile(path, text);
    if (read.error)
        return read;
    // The lines, and later the tokens, refer to text, which therefore must not change until
    // parsing is done.
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.size() < 2)
        return Malformed(path, lines.size() + 1, "the cell line is missing.");

    Cell loaded;
    loaded.title = std::string(lines[0]);
    std::vector<std::string_view> tokens = SplitTokens(lines[1]);
    double values[7] = {};
    if (tokens.size() != 7)
        return Malformed(path, 2, "expected 0, a, b, c, alpha, beta and gamma.");
    for (size_t i = 0; i < 7; ++i) {
        if (!ParseNumber(tokens[i], values[i]))
            return Malformed(path, 2, "invalid number.");
        if (!FloatFinite(values[i]))
            return Malformed(path, 2, kOutOfRange);
    }
    if (values[0] != 0.0)
        return Malformed(path, 2, "the cell line must start with 0.");
    loaded.lengths = { values[1], values[2], values[3] };
    loaded.angles = { values[4], values[5], values[6] };
    // Angles that pass one by one can still fail together: 120, 120 and 120 degrees lay the three
    // axes in one plane, leaving no volume to work with.
    if (!loaded.valid())
        return Malformed(path, 2, "the cell lengths and angles do not form a cell.");

    bool ended = false;
    // Reading stops at the end mark, so lines after it are ignored. Blank lines before it are
    // skipped but still count in the reported line numbers.
    for (size_t n = 2; n < lines.size() && !ended; ++n) {
        tokens = SplitTokens(lines[n]);
        if (tokens.empty())
            continue;
        if (tokens[0] == "*") {
            if (tokens.size() != 1)
                return Malformed(path, n + 1, "text after the end mark.");
            ended = true;
            break;
        }
        // The three reserved numbers may be left out. Nine tokens are an element and eight
        // numbers, exactly what the array below holds, so this check must come before the loop
        // that fills it. Reserved numbers must still parse, but are then dropped.
        if (tokens.size() < 6 || tokens.size() > 9)
            return Malformed(path, n + 1, "expected an element, x, y, z, occupancy, Biso and three reserved numbers.");
        Species species;
        if (!ParseSpecies(tokens[0], species))
            return Malformed(path, n + 1, "unknown element or charge.");
        double numbers[8] = {};
        for (size_t i = 1; i < tokens.size(); ++i) {
            if (!ParseNumber(tokens[i], numbers[i - 1]))
                return Malformed(path, n + 1, "invalid number.");
            if (!FloatFinite(numbers[i - 1]))
                return Malformed(path, n + 1, kOutOfRange);
        }
        Atom atom;
        atom.z = species.z;
        atom.charge = species.charge;
        // Coordinates are kept as read, also outside 0 to 1; code that needs them inside the cell
        // wraps them itself.
        atom.pos = { numbers[0], numbers[1], numbers[2] };
        atom.occupancy = numbers[3];
        atom.biso = numbers[4];
        if (atom.occupancy < 0.0 || atom.occupancy > 1.0)
            return Malformed(path, n + 1, "occupancy outside 0 to 1.");
        if (atom.biso < 0.0)
            return Malformed(path, n + 1, "negative Biso.");
        if (loaded.atoms.size() >= kMaxAtoms)
            return { DOVRIN_ERR_TOO_LARGE, "Too many atoms in \"" + path + "\"." };
        loaded.atoms.push_back(atom);
    }
    // Without this check a file cut off between two atom lines would load as a smaller but
    // plausible structure.
    if (!ended)
        return Malformed(path, lines.size(), "the end mark \"*\" is missing.");
    cell = std::move(loaded);
    return {};
}

FileResult CelText(const Cell& cell, std::string& text)
{
    // The title line is written even without a title, because ReadCel takes the first line as the
    // title and the second as the cell.
    text = (cell.title.empty() ? std::string("Structure") : cell.title) + "\r\n";
    text += "0";
    // Each value after its space, appended in place rather than through a temporary string.
    const auto field = [&text](double v) {
        text += ' ';
        text += FormatValue(v);
    };
    for (double v : cell.lengths)
        field(v);
    for (double v : cell.angles)
        field(v);
    text += "\r\n";
    for (const Atom& atom : cell.atoms) {
        text += FormatSpecies({ atom.z, atom.charge });
        for (double v : atom.pos)
            field(v);
        field(atom.occupancy);
        field(atom.biso);
        // The three zeros fill the reserved columns and bring the line to nine tokens, the most
        // ReadCel accepts.
        text += " 0 0 0\r\n";
    }
    text += "*\r\n";
    return {};
}

} // namespace dovrin
