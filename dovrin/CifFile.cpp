// CIF through gemmi: cell, symmetry (operations, or the space group's Hermann-Mauguin or Hall symbol or number),
// atom sites with occupancy, Biso, Uiso or the anisotropic tensor, and charges from the type symbol.
// Compiled as C++17 (see CMakeLists.txt).
#include <cmath>
#include <exception>
#include <map>
#include <optional>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/symmetry.hpp>

#include "dovrin/Dovrin.h"
#include "dovrin/Elements.h"
#include "dovrin/StructureFiles.h"

namespace cif = gemmi::cif;

namespace dovrin {

namespace {
constexpr double kEightPiSquared = 78.95683520871486; // Biso = 8 pi^2 Uiso
constexpr size_t kNotesShown = 5;

struct Failure {
    FileResult result;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what)
{
    throw Failure { { DOVRIN_ERR_FORMAT, "Malformed CIF file \"" + path + "\": " + what } };
}

// What the reader adjusted in values found in published files; the first few are reported.
struct Notes {
    std::vector<std::string> shown;
    size_t count = 0;

    void add(const std::string& note)
    {
        if (count++ < kNotesShown)
            shown.push_back(note);
    }
    std::string text(const std::string& path) const
    {
        if (count == 0)
            return std::string();
        std::string text = "Read \"" + path + "\" with adjustments: ";
        for (size_t i = 0; i < shown.size(); ++i)
            text += (i ? "; " : "") + shown[i];
        if (count > shown.size())
            text += "; and " + std::to_string(count - shown.size()) + " more";
        return text + ".";
    }
};

// A number of the file; null values and values beyond the single-precision range of the atom arrays are refused.
double Checked(const std::string& path, double value, const std::string& what)
{
    if (!std::isfinite(value))
        Fail(path, "invalid " + what + ".");
    if (!FloatFinite(value))
        Fail(path, what + " outside the single-precision range.");
    return value;
}

std::optional<double> Number(cif::Block& block, const char* tag, const std::string& path)
{
    const std::string* value = block.find_value(tag);
    if (!value || cif::is_null(*value))
        return std::nullopt;
    return Checked(path, cif::as_number(*value), tag);
}

std::optional<std::string> Text(cif::Block& block, std::initializer_list<const char*> tags)
{
    for (const char* tag : tags) {
        const std::string* value = block.find_value(tag);
        if (value && !cif::is_null(*value))
            return cif::as_string(*value);
    }
    return std::nullopt;
}

// Names with the setting as a last word ("R -3 c H", "F d -3 m Z", "P n m a S"): S and Z are origin choices 1 and
// 2, H and R hexagonal and rhombohedral axes. Returns gemmi's setting character and strips the word; 0 when there is
// none. No Hermann-Mauguin symbol has one of these letters as a later word of its own.
char SplitSetting(std::string& name)
{
    const size_t end = name.find_last_not_of(" \t");
    if (end == std::string::npos || end < 2 || (name[end - 1] != ' ' && name[end - 1] != '\t'))
        return 0;
    const char letter = static_cast<char>(name[end] & ~0x20);
    const char setting = letter == 'S' ? '1' : letter == 'Z' ? '2' : letter == 'H' ? 'H' : letter == 'R' ? 'R' : 0;
    if (setting != 0)
        name.erase(end);
    return setting;
}

// The group of a Hermann-Mauguin name. `settingNamed` tells whether the name chose a setting.
const gemmi::SpaceGroup* FindNamedGroup(std::string name, const Cell& cell, bool& settingNamed)
{
    const char setting = SplitSetting(name);
    settingNamed = setting != 0;
    if (!settingNamed)
        return gemmi::find_spacegroup_by_name(name, cell.angles[0], cell.angles[2]);
    if (const gemmi::SpaceGroup* group = gemmi::find_spacegroup_by_name(name + ":" + setting))
        return group;
    // A group with a single setting: an origin choice cannot choose another one, nor hexagonal axes in the
    // hexagonal family (groups 143 to 194), where they are the only axes.
    const gemmi::SpaceGroup* plain = gemmi::find_spacegroup_by_name(name, cell.angles[0], cell.angles[2]);
    if (!plain || plain->ext != 0)
        return nullptr;
    const bool origin = setting == '1' || setting == '2';
    const bool hexagonal = setting == 'H' && plain->number >= 143 && plain->number <= 194;
    return origin || hexagonal ? plain : nullptr;
}

// The symmetry operations: listed ones first, else those of the named or numbered space group, else P1.
std::vector<gemmi::Op> SymmetryOperations(cif::Block& block, const Cell& cell, const std::string& path)
{
    std::vector<gemmi::Op> ops;
    for (const char* tag : { "_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz" }) {
        cif::Column column = block.find_values(tag);
        if (!column.item())
            continue;
        for (const std::string& value : column) {
            if (cif::is_null(value))
                continue;
            try {
                ops.push_back(gemmi::parse_triplet(cif::as_string(value)));
            } catch (const std::exception&) {
                Fail(path, "invalid symmetry operation \"" + cif::as_string(value) + "\".");
            }
            if (ops.size() > 1000)
                Fail(path, "too many symmetry operations.");
        }
        if (!ops.empty())
            return ops;
    }
    const gemmi::SpaceGroup* group = nullptr;
    bool named = false, settingNamed = false;
    std::string name;
    if (auto hm = Text(block, { "_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M" })) {
        named = true;
        name = *hm;
        group = FindNamedGroup(*hm, cell, settingNamed);
    }
    if (!group)
        if (auto hall = Text(block, { "_space_group_name_Hall", "_symmetry_space_group_name_Hall" })) {
            named = true;
            try {
                return gemmi::symops_from_hall(hall->c_str()).all_ops_sorted();
            } catch (const std::exception&) {
                Fail(path, "unknown Hall symbol \"" + *hall + "\".");
            }
        }
    // The number's default setting may differ from the one the name asked for: the coordinates would be wrong.
    if (settingNamed && !group)
        Fail(path, "unknown space group or setting \"" + name + "\".");
    if (!group)
        if (auto number = Text(block, { "_space_group_IT_number", "_symmetry_Int_Tables_number" })) {
            named = true;
            group = gemmi::find_spacegroup_by_name(*number);
        }
    if (group)
        return group->operations().all_ops_sorted();
    if (named)
        Fail(path, "unknown space group.");
    return { gemmi::Op::identity() };
}

// Equivalent isotropic displacement Ueq = trace of U in Cartesian axes / 3 of the tensor given as U_ij on the
// reciprocal-length-scaled axes: Ueq = 1/3 sum_ij U_ij a*_i a*_j (a_i . a_j).
double EquivalentIsotropic(const CellGeometry& geometry, const double u[3][3])
{
    double reciprocal[3];
    for (int i = 0; i < 3; ++i)
        reciprocal[i] = std::sqrt(Dot(geometry.inverse[i], geometry.inverse[i]));
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += u[i][j] * reciprocal[i] * reciprocal[j] * Dot(geometry.axes[i], geometry.axes[j]);
    return sum / 3.0;
}

// Ueq [A^2] per site label from the anisotropic loop (U_ij, else B_ij = 8 pi^2 U_ij).
std::map<std::string, double> AnisotropicSites(cif::Block& block, const Cell& cell, const std::string& path)
{
    std::map<std::string, double> ueq;
    cif::Table table = block.find("_atom_site_aniso_",
        { "label", "?U_11", "?U_22", "?U_33", "?U_12", "?U_13", "?U_23", "?B_11", "?B_22", "?B_33", "?B_12", "?B_13",
            "?B_23" });
    if (!table.ok())
        return ueq;
    const CellGeometry geometry(cell);
    // Diagonal then off-diagonal elements, as in the column order above.
    const int index[6][2] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 0, 1 }, { 0, 2 }, { 1, 2 } };
    for (auto row : table) {
        if (!row.has2(0))
            continue;
        const std::string label = row.str(0);
        for (int first : { 1, 7 }) { // the U columns, else the B columns
            if (!row.has2(first) || !row.has2(first + 1) || !row.has2(first + 2))
                continue;
            const double scale = first == 1 ? 1.0 : 1.0 / kEightPiSquared;
            double u[3][3] = {};
            for (int k = 0; k < 6; ++k) {
                const int column = first + k;
                const double value = row.has2(column)
                    ? Checked(path, cif::as_number(row[column]), "displacement parameter of \"" + label + "\"")
                    : 0.0; // off-diagonal elements left out are 0
                u[index[k][0]][index[k][1]] = u[index[k][1]][index[k][0]] = value * scale;
            }
            ueq.emplace(label, EquivalentIsotropic(geometry, u));
            break;
        }
    }
    return ueq;
}

// Biso [A^2] of a site: Uiso or Biso, else Ueq of its anisotropic tensor, else 0.
std::optional<double> IsotropicB(cif::Table::Row& row, int uiso, int biso, const std::string& label,
    const std::map<std::string, double>& anisotropic, const std::string& path)
{
    const std::string what = "displacement parameter of \"" + label + "\"";
    if (row.has2(uiso))
        return kEightPiSquared * Checked(path, cif::as_number(row[uiso]), what);
    if (row.has2(biso))
        return Checked(path, cif::as_number(row[biso]), what);
    auto found = anisotropic.find(label);
    if (found != anisotropic.end())
        return kEightPiSquared * found->second;
    return std::nullopt;
}

void ReadDocument(const std::string& path, Cell& cell, Notes& notes)
{
    std::string text;
    FileResult read = ReadTextFile(path, text);
    if (read.error)
        throw Failure { read };
    cif::Document document;
    try {
        document = cif::read_memory(text.data(), text.size(), path.c_str());
    } catch (const std::exception& e) {
        Fail(path, e.what());
    }
    // The first block with a cell holds the structure.
    cif::Block* block = nullptr;
    for (cif::Block& candidate : document.blocks)
        if (candidate.find_value("_cell_length_a")) {
            block = &candidate;
            break;
        }
    if (!block)
        Fail(path, "no data block with a cell.");

    Cell loaded;
    loaded.title = block->name;
    const char* lengthTags[3] = { "_cell_length_a", "_cell_length_b", "_cell_length_c" };
    const char* angleTags[3] = { "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma" };
    for (int d = 0; d < 3; ++d) {
        auto length = Number(*block, lengthTags[d], path);
        if (!length)
            Fail(path, std::string("missing ") + lengthTags[d] + ".");
        loaded.lengths[d] = *length / 10.0; // Angstrom to nm
        loaded.angles[d] = Number(*block, angleTags[d], path).value_or(90.0);
    }
    if (!loaded.valid())
        Fail(path, "the cell lengths and angles do not form a cell.");

    const std::vector<gemmi::Op> ops = SymmetryOperations(*block, loaded, path);

    enum { kX, kY, kZ, kLabel, kSymbol, kUiso, kBiso, kOcc };
    cif::Table sites = block->find("_atom_site_",
        { "fract_x", "fract_y", "fract_z", "?label", "?type_symbol", "?U_iso_or_equiv", "?B_iso_or_equiv",
            "?occupancy" });
    if (!sites.ok()) {
        // A cell without atoms is a structure too; sites without coordinates are not.
        if (block->find_values("_atom_site_label").item() || block->find_values("_atom_site_type_symbol").item())
            Fail(path, "atom sites without fractional coordinates.");
        cell = std::move(loaded);
        return;
    }
    if (!sites.has_column(kLabel) && !sites.has_column(kSymbol))
        Fail(path, "atom sites without element.");
    if (sites.length() * ops.size() > kMaxAtoms)
        throw Failure { { DOVRIN_ERR_TOO_LARGE, "Too many atoms in \"" + path + "\"." } };
    const std::map<std::string, double> anisotropic = AnisotropicSites(*block, loaded, path);
    std::vector<size_t> siteOfAtom; // images of one site may merge, atoms of different sites never
    size_t site = 0;
    for (auto row : sites) {
        Atom atom;
        const std::string label = row.has2(kLabel) ? row.str(kLabel) : "";
        const std::string name = row.has2(kSymbol) ? row.str(kSymbol) : label;
        const std::string shown = label.empty() ? name : label;
        Species species;
        if (!ParseSpeciesLabel(name, species))
            Fail(path, "unknown element \"" + name + "\".");
        atom.z = species.z;
        atom.charge = species.charge;
        for (int d = 0; d < 3; ++d)
            atom.pos[d] = Checked(path, row.has2(kX + d) ? cif::as_number(row[kX + d]) : NAN,
                "coordinate of \"" + shown + "\"");
        atom.occupancy = row.has2(kOcc) ? Checked(path, cif::as_number(row[kOcc]), "occupancy of \"" + shown + "\"")
                                        : 1.0;
        if (atom.occupancy < 0.0)
            Fail(path, "negative occupancy of \"" + shown + "\".");
        if (atom.occupancy > 1.0) { // refined a little above 1, within its uncertainty
            notes.add("occupancy " + row.str(kOcc) + " of \"" + shown + "\" taken as 1");
            atom.occupancy = 1.0;
        }
        double bisoA2 = IsotropicB(row, kUiso, kBiso, label, anisotropic, path).value_or(0.0);
        if (bisoA2 < 0.0) { // refined slightly negative: no measurable vibration
            notes.add("negative displacement parameter of \"" + shown + "\" taken as 0");
            bisoA2 = 0.0;
        }
        atom.biso = Checked(path, bisoA2 / 100.0, "displacement parameter of \"" + shown + "\"");
        for (const gemmi::Op& op : ops) {
            Atom image = atom;
            const std::array<double, 3> p = op.apply_to_xyz({ atom.pos[0], atom.pos[1], atom.pos[2] });
            for (int d = 0; d < 3; ++d)
                image.pos[d] = Wrap(p[d]);
            loaded.atoms.push_back(image);
            siteOfAtom.push_back(site);
        }
        ++site;
    }
    MergeSiteImages(loaded, kDuplicateDistance, siteOfAtom);
    cell = std::move(loaded);
}

std::string BlockName(const std::string& title)
{
    std::string name;
    for (char c : title)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            name += c;
    return name.empty() ? "structure" : name.substr(0, 60);
}
} // namespace

FileResult ReadCif(const std::string& path, Cell& cell)
{
    Notes notes;
    try {
        ReadDocument(path, cell, notes);
    } catch (const Failure& failure) {
        return failure.result;
    } catch (const std::bad_alloc&) {
        return { DOVRIN_ERR_TOO_LARGE, "Out of memory reading \"" + path + "\"." };
    } catch (const std::exception& e) {
        return { DOVRIN_ERR_FORMAT, "Malformed CIF file \"" + path + "\": " + e.what() };
    }
    return { 0, notes.text(path) };
}

FileResult CifText(const Cell& cell, std::string& text)
{
    // Lengths in A and Biso in A^2 are 10 and 100 times the values held: near the top of the float range they
    // would be written as infinity, which no reader takes.
    bool representable = true;
    for (double length : cell.lengths)
        representable = representable && FloatFinite(length * 10.0);
    for (const Atom& atom : cell.atoms)
        representable = representable && FloatFinite(atom.biso * 100.0);
    if (!representable)
        return { DOVRIN_ERR_TOO_LARGE, "The structure holds values too large for a CIF file in A." };
    text = "data_" + BlockName(cell.title) + "\r\n";
    text += "_symmetry_space_group_name_H-M 'P 1'\r\n_space_group_IT_number 1\r\n";
    const char* lengthTags[3] = { "_cell_length_a", "_cell_length_b", "_cell_length_c" };
    const char* angleTags[3] = { "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma" };
    for (int d = 0; d < 3; ++d)
        text += std::string(lengthTags[d]) + " " + FormatValue(cell.lengths[d] * 10.0) + "\r\n";
    for (int d = 0; d < 3; ++d)
        text += std::string(angleTags[d]) + " " + FormatValue(cell.angles[d]) + "\r\n";
    text += "loop_\r\n_space_group_symop_operation_xyz\r\n'x, y, z'\r\n";
    if (cell.atoms.empty())
        return {};
    text += "loop_\r\n_atom_site_label\r\n_atom_site_type_symbol\r\n_atom_site_fract_x\r\n_atom_site_fract_y\r\n"
            "_atom_site_fract_z\r\n_atom_site_occupancy\r\n_atom_site_B_iso_or_equiv\r\n";
    std::vector<int> perElement(119, 0);
    for (const Atom& atom : cell.atoms) {
        const std::string symbol = ElementSymbol(atom.z);
        text += symbol + std::to_string(++perElement[static_cast<size_t>(atom.z)]) + " "
            + FormatSpecies({ atom.z, atom.charge });
        for (double v : atom.pos)
            text += " " + FormatValue(v);
        text += " " + FormatValue(atom.occupancy) + " " + FormatValue(atom.biso * 100.0) + "\r\n";
    }
    return {};
}

} // namespace dovrin
