#include "dovrin/ScatteringFactors.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dovrin/NumberText.h"

namespace dovrin {

extern const char* const kScatteringTableText;

namespace {
// Compton wavelength h / (m0 c) [nm] and the electron rest energy [eV] (CODATA 2018).
constexpr double kCompton = 0.00242631023867;
constexpr double kRestEnergy = 510998.95;

// a1 b1 a2 b2 a3 b3 (Lorentzians) and c1 d1 c2 d2 c3 d3 (Gaussians) per element.
using Row = std::array<double, 12>;

struct Table {
    std::array<Row, kMaxTableZ + 1> rows {};
    std::array<bool, kMaxTableZ + 1> present {};

    Table()
    {
        std::string_view text(kScatteringTableText);
        while (!text.empty()) {
            const size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.empty() || line[0] == '#' || line[0] == 'Z')
                continue;
            Parse(line);
        }
    }

    void Parse(std::string_view line)
    {
        std::array<double, 14> fields {};
        size_t n = 0;
        while (n < fields.size()) {
            const size_t comma = line.find(',');
            const std::string_view token = line.substr(0, comma);
            // The second field is the element symbol.
            if (n != 1 && !ParseNumber(token, fields[n]))
                throw std::runtime_error("malformed scattering factor table");
            ++n;
            if (comma == std::string_view::npos)
                break;
            line = line.substr(comma + 1);
        }
        const int z = static_cast<int>(fields[0]);
        if (n != fields.size() || z < 1 || z > kMaxTableZ)
            throw std::runtime_error("malformed scattering factor table");
        for (size_t i = 0; i < 12; ++i)
            rows[static_cast<size_t>(z)][i] = fields[i + 2];
        present[static_cast<size_t>(z)] = true;
    }
};

const Table& Parameters()
{
    static const Table table;
    return table;
}
} // namespace

bool HasScatteringFactor(int z) { return z >= 1 && z <= kMaxTableZ && Parameters().present[static_cast<size_t>(z)]; }

double ScatteringFactor(int z, double q)
{
    if (!HasScatteringFactor(z))
        return 0.0;
    const Row& p = Parameters().rows[static_cast<size_t>(z)];
    const double q2 = q * q;
    double f = 0.0;
    for (size_t i = 0; i < 3; ++i)
        f += p[2 * i] / (q2 + p[2 * i + 1]) + p[6 + 2 * i] * std::exp(-p[7 + 2 * i] * q2);
    return f;
}

double LorentzFactor(double wavelength)
{
    const double r = kCompton / wavelength;
    return std::sqrt(1.0 + r * r);
}

double InteractionConstant(double wavelength)
{
    // sigma = 2 pi gamma m0 e lambda / h^2, with m0 e / h^2 = 1 / (m0 c^2 / e * lambda_C^2).
    return 2.0 * M_PI * LorentzFactor(wavelength) * wavelength / (kCompton * kCompton * kRestEnergy);
}

} // namespace dovrin
