// Electron scattering factors of neutral atoms from the compiled-in parameter table, and the constants that turn
// them into projected potentials and phases.
#pragma once

namespace dovrin {

// Highest atomic number of the table.
constexpr int kMaxTableZ = 103;

// Projected potential integrated over the plane per unit scattering factor: h^2 / (2 pi m0 e) = 2 pi a0 e, in
// V nm^2 (times f in nm gives V nm^3).
constexpr double kPotentialPerFactor = 0.4787765;

// Electron scattering factor f_e [A] of a neutral atom at q = 1/d [1/A] (non-relativistic); 0 for Z without
// parameters. Charges are ignored: the parameterisation is of neutral atoms.
double ScatteringFactor(int z, double q);
bool HasScatteringFactor(int z);

// Interaction constant sigma [rad/(V nm)] of electrons of wavelength [nm], relativistic.
double InteractionConstant(double wavelength);
// Relativistic mass factor gamma of electrons of that wavelength.
double LorentzFactor(double wavelength);

} // namespace dovrin
