#include "dovrin/Elements.h"

#include <cctype>
#include <cmath>

#include <gemmi/elem.hpp>

#include "dovrin/NumberText.h"

namespace dovrin {

namespace {
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the element symbol at the start of text (1 or 2), 0 when there is none. A second letter counts only
// when it makes a known two-letter symbol, so "Os" is osmium and "Ox" is oxygen followed by "x".
size_t SymbolLength(std::string_view text, int& z)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return 0;
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[1]))) {
        z = AtomicNumber(text.substr(0, 2));
        if (z > 0)
            return 2;
    }
    z = AtomicNumber(text.substr(0, 1));
    return z > 0 ? 1 : 0;
}

// "2-", "3+", "+", "-", "2.5+"; also "+2" and "-2". False for anything else.
bool ParseCharge(std::string_view text, double& charge)
{
    if (text.empty()) {
        charge = 0.0;
        return true;
    }
    char sign = 0;
    std::string_view digits;
    if (text.front() == '+' || text.front() == '-') {
        sign = text.front();
        digits = text.substr(1);
    } else if (text.back() == '+' || text.back() == '-') {
        sign = text.back();
        digits = text.substr(0, text.size() - 1);
    } else {
        return false;
    }
    double magnitude = 1.0;
    if (!digits.empty()) {
        if (!IsDigit(digits.front()) && digits.front() != '.')
            return false;
        if (!ParseNumber(digits, magnitude) || magnitude > 20.0)
            return false;
    }
    charge = sign == '+' ? magnitude : -magnitude;
    return true;
}
} // namespace

int AtomicNumber(std::string_view symbol)
{
    if (symbol.empty() || symbol.size() > 2 || !IsUpper(static_cast<char>(std::toupper(symbol[0]))))
        return 0;
    char text[3] = { symbol[0], symbol.size() > 1 ? symbol[1] : '\0', '\0' };
    if (symbol.size() > 1 && !std::isalpha(static_cast<unsigned char>(text[1])))
        return 0;
    gemmi::Element element(text);
    // Deuterium and the unknown element have no place in the periodic table of the atom arrays.
    if (element == gemmi::El::X || element == gemmi::El::D)
        return 0;
    int z = element.atomic_number();
    // gemmi also matches a single letter followed by other characters; insist on the exact symbol.
    std::string_view name = element.name();
    if (name.size() != symbol.size())
        return 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != std::toupper(static_cast<unsigned char>(symbol[i])))
            return 0;
    return z >= 1 && z <= 118 ? z : 0;
}

std::string ElementSymbol(int z)
{
    if (z < 1 || z > 118)
        return std::string();
    return gemmi::Element(z).name();
}

bool ParseSpecies(std::string_view text, Species& species)
{
    // The whole text is one species, so a symbol in another case ("SR", "ti") is still unambiguous.
    int z = 0;
    size_t length = SymbolLength(text, z);
    if (length == 0)
        return false;
    double charge = 0.0;
    if (!ParseCharge(text.substr(length), charge))
        return false;
    species = { z, charge };
    return true;
}

bool ParseSpeciesLabel(std::string_view text, Species& species)
{
    int z = 0;
    size_t length = SymbolLength(text, z);
    // Deuterium ("D", "D1") scatters as hydrogen.
    if (length == 0 && !text.empty() && (text[0] == 'D' || text[0] == 'd')
        && (text.size() == 1 || !std::isalpha(static_cast<unsigned char>(text[1])))) {
        z = 1;
        length = 1;
    }
    if (length == 0)
        return false;
    std::string_view rest = text.substr(length);
    // A charge written sign last ("O2-") or sign first ("O-2"); anything else after the symbol is a label suffix.
    double charge = 0.0;
    const bool signed_ = !rest.empty()
        && (rest.back() == '+' || rest.back() == '-' || rest.front() == '+' || rest.front() == '-');
    if (signed_ && !ParseCharge(rest, charge))
        charge = 0.0;
    species = { z, charge };
    return true;
}

std::string FormatSpecies(const Species& species)
{
    std::string text = ElementSymbol(species.z);
    if (species.charge != 0.0) {
        const double magnitude = std::fabs(species.charge);
        text += FormatShortest(magnitude);
        text += species.charge > 0.0 ? '+' : '-';
    }
    return text;
}

} // namespace dovrin
