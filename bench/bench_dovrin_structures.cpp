// The slice library's merging of near atoms on the inputs that used to take minutes: many identical rows of a P1
// file, many sites at the origin of a high-symmetry group, reorienting such a cell and dicing coincident atoms. The
// complexity fit shows whether the time grows linearly with the atoms.
#include "dovrin/Dovrin.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes a cell with edges of 4 whose rows all put a Cu atom at the origin, under different
// labels. The process id and the name keep the files of parallel runs and of the separate
// benchmarks apart. The caller removes the file.
std::string WriteCif(const char* name, const std::string& group, int rows)
{
    const std::string path = "/tmp/kestran_bench_" + std::to_string(::getpid()) + "_" + name + ".cif";
    std::string text = "data_x\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n"
                       "_symmetry_space_group_name_H-M '"
        + group + "'\nloop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                  "_atom_site_fract_z\n";
    for (int i = 0; i < rows; ++i)
        text += "Cu" + std::to_string(i + 1) + " Cu 0 0 0\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

int Load(const std::string& path)
{
    // The error code starts at -1, so a call that left it untouched would not pass for a success.
    int length = static_cast<int>(path.size()), type = DOVRIN_FILE_CIF, err = -1;
    TS_LOADCELL(&length, path.data(), &type, &err);
    return err;
}

// The file is written once, outside the timing; each iteration times a whole load, reading
// included. The complexity is fitted over the rows in the file, not over the atoms the symmetry
// makes of them.
void LoadRows(benchmark::State& state, const char* name, const char* group)
{
    const int rows = static_cast<int>(state.range(0));
    const std::string path = WriteCif(name, group, rows);
    for (auto _ : state)
        if (Load(path) != 0)
            state.SkipWithError("load failed");
    std::remove(path.c_str());
    state.SetComplexityN(state.range(0));
}

void BM_LoadIdenticalRowsP1(benchmark::State& state) { LoadRows(state, "p1", "P 1"); }
void BM_LoadOriginRowsFm3m(benchmark::State& state) { LoadRows(state, "fm3m", "F m -3 m"); }

void BM_OrientIdenticalAtoms(benchmark::State& state)
{
    const std::string path = WriteCif("orient", "P 1", static_cast<int>(state.range(0)));
    const float zero = 0, one = 1, size = 0.4f;
    for (auto _ : state) {
        // The cell is loaded afresh for each iteration, outside the timing, so that every
        // orientation starts from the file's atoms and not from the last result.
        state.PauseTiming();
        Load(path);
        state.ResumeTiming();
        int err = -1;
        TS_ORIENTCELL2(&zero, &zero, &one, &zero, &one, &zero, &size, &size, &size, &err);
        if (err != 0)
            state.SkipWithError("orientation failed");
    }
    std::remove(path.c_str());
    state.SetComplexityN(state.range(0));
}

void BM_DiceCoincidentAtoms(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> z(static_cast<size_t>(n), 8);
    std::vector<float> t(3 * z.size(), 0.0f), p(3 * z.size(), 0.5f);
    // The third value of each triple is 1/n, so that together they make about 1 at any size:
    // 0.0001 each for 10000 atoms.
    for (size_t i = 0; i < z.size(); ++i)
        t[3 * i + 2] = 1.0f / static_cast<float>(n);
    const float lengths[3] = { 1, 1, 1 }, angles[3] = { 90, 90, 90 }, distance = 0.02f;
    int err = -1;
    TS_SETCELLPRM(lengths, angles, &err);
    for (auto _ : state) {
        state.PauseTiming();
        // Hands over the same n coinciding atoms before every timed call, so no iteration dices
        // what an earlier one left.
        TS_SETCELLATOMS(&n, &n, z.data(), t.data(), p.data(), &err);
        state.ResumeTiming();
        TS_DICEPARTIALOCC(&distance, &err);
        if (err != 0)
            state.SkipWithError("dicing failed");
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

// The range runs over its two ends and the powers of the multiplier between them: 2500, 4096,
// 8192, 16384 and 20000 rows. Complexity without an argument picks the best fitting order itself.
BENCHMARK(BM_LoadIdenticalRowsP1)->RangeMultiplier(2)->Range(2500, 20000)->Unit(benchmark::kMillisecond)->Complexity();
// Fewer rows than for P 1: this group has 192 operations, which take the origin to only 4 sites,
// so 800 rows stand for up to 153600 images.
BENCHMARK(BM_LoadOriginRowsFm3m)->RangeMultiplier(2)->Range(100, 800)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_OrientIdenticalAtoms)->RangeMultiplier(2)->Range(2500, 20000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DiceCoincidentAtoms)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
