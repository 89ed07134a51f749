// CIF through gemmi: cell, symmetry (operations, or the space group's Hermann-Mauguin or Hall symbol or number),
// atom sites with occupancy, Biso or Uiso and charges from the type symbol.
#include <cmath>
#include <exception>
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

struct Failure {
    FileResult result;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what)
{
    throw Failure { { DOVRIN_ERR_FORMAT, "Malformed CIF file \"" + path + "\": " + what } };
}

std::optional<double> Number(cif::Block& block, const char* tag)
{
    const std::string* value = block.find_value(tag);
    if (!value || cif::is_null(*value))
        return std::nullopt;
    double number = cif::as_number(*value);
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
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
    bool named = false;
    if (auto hm = Text(block, { "_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M" })) {
        named = true;
        group = gemmi::find_spacegroup_by_name(*hm, cell.angles[0], cell.angles[2]);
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

void ReadDocument(const std::string& path, Cell& cell)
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
        auto length = Number(*block, lengthTags[d]);
        if (!length)
            Fail(path, std::string("missing or invalid ") + lengthTags[d] + ".");
        loaded.lengths[d] = *length / 10.0; // Angstrom to nm
        loaded.angles[d] = Number(*block, angleTags[d]).value_or(90.0);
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
    for (auto row : sites) {
        Atom atom;
        const std::string name = row.has2(kSymbol) ? row.str(kSymbol) : row.has2(kLabel) ? row.str(kLabel) : "";
        Species species;
        if (!ParseSpeciesLabel(name, species))
            Fail(path, "unknown element \"" + name + "\".");
        atom.z = species.z;
        atom.charge = species.charge;
        for (int d = 0; d < 3; ++d) {
            atom.pos[d] = row.has2(kX + d) ? cif::as_number(row[kX + d]) : NAN;
            if (!std::isfinite(atom.pos[d]))
                Fail(path, "invalid coordinate of \"" + name + "\".");
        }
        atom.occupancy = row.has2(kOcc) ? cif::as_number(row[kOcc]) : 1.0;
        if (!(atom.occupancy >= 0.0 && atom.occupancy <= 1.0))
            Fail(path, "occupancy outside 0 to 1.");
        double bisoA2 = 0.0; // Angstrom^2
        if (row.has2(kUiso))
            bisoA2 = kEightPiSquared * cif::as_number(row[kUiso]);
        else if (row.has2(kBiso))
            bisoA2 = cif::as_number(row[kBiso]);
        if (!(bisoA2 >= 0.0) || !std::isfinite(bisoA2))
            Fail(path, "invalid displacement parameter.");
        atom.biso = bisoA2 / 100.0;
        for (const gemmi::Op& op : ops) {
            Atom image = atom;
            const std::array<double, 3> p = op.apply_to_xyz({ atom.pos[0], atom.pos[1], atom.pos[2] });
            for (int d = 0; d < 3; ++d)
                image.pos[d] = Wrap(p[d]);
            loaded.atoms.push_back(image);
        }
    }
    MergeDuplicates(loaded, kDuplicateDistance);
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
    try {
        ReadDocument(path, cell);
    } catch (const Failure& failure) {
        return failure.result;
    } catch (const std::bad_alloc&) {
        return { DOVRIN_ERR_TOO_LARGE, "Out of memory reading \"" + path + "\"." };
    } catch (const std::exception& e) {
        return { DOVRIN_ERR_FORMAT, "Malformed CIF file \"" + path + "\": " + e.what() };
    }
    return {};
}

FileResult WriteCif(const std::string& path, const Cell& cell)
{
    std::string text = "data_" + BlockName(cell.title) + "\r\n";
    text += "_symmetry_space_group_name_H-M 'P 1'\r\n_space_group_IT_number 1\r\n";
    const char* lengthTags[3] = { "_cell_length_a", "_cell_length_b", "_cell_length_c" };
    const char* angleTags[3] = { "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma" };
    for (int d = 0; d < 3; ++d)
        text += std::string(lengthTags[d]) + " " + FormatValue(cell.lengths[d] * 10.0) + "\r\n";
    for (int d = 0; d < 3; ++d)
        text += std::string(angleTags[d]) + " " + FormatValue(cell.angles[d]) + "\r\n";
    text += "loop_\r\n_space_group_symop_operation_xyz\r\n'x, y, z'\r\n";
    if (cell.atoms.empty())
        return WriteTextFile(path, text);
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
    return WriteTextFile(path, text);
}

} // namespace dovrin
