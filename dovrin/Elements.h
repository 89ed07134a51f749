// Element symbols with an optional ionic charge ("O", "O2-", "Fe3+", "Na+").
#pragma once

#include <string>
#include <string_view>

namespace dovrin {

struct Species {
    int z = 0;
    double charge = 0.0;
};

// Atomic number of a symbol such as "Sr" (case as written in tables, 0 when unknown).
int AtomicNumber(std::string_view symbol);
// Symbol of an atomic number 1 .. 118 ("" otherwise).
std::string ElementSymbol(int z);

// Strict form: the symbol in any case ("Sr", "SR", "sr"), then optionally a charge written as digits followed by
// a sign, a sign followed by digits, or a sign alone. Returns false for anything else.
bool ParseSpecies(std::string_view text, Species& species);
// Lenient form for CIF labels and type symbols: the leading element symbol decides ("D" is hydrogen), a charge as
// above is taken, other trailing characters ("Sr1", "O2a") are ignored.
bool ParseSpeciesLabel(std::string_view text, Species& species);

// "Sr", "O2-", "Fe2.5+": the inverse of ParseSpecies.
std::string FormatSpecies(const Species& species);

} // namespace dovrin
