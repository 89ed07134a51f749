// The JSON description of a 4D-STEM data set, parsed back with a JSON library: member order,
// values, line layout, escaping and numbers that cannot be written.
#include "params/MultiSliceParams.h"
#include "params/ScanDiffraction.h"
#include "test_scan_diffraction_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

// Items come back in the order the text holds them, because Json here is ordered_json. With plain
// nlohmann::json the keys would be sorted and the order checks below would prove nothing.
Keys KeysOf(const Json& object)
{
    Keys keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

// The constructor puts one known data set into ms. A test changes the fields it is about, then
// writes the description and checks what comes back. The sizes are mostly exact in binary, so
// derived steps can be compared with ==.
class ScanDiffractionJson : public scandif::ScanDiffractionTest {
protected:
    ScanDiffractionJson()
    {
        ms.m_nScanRows = 4;
        ms.m_nScanColumns = 8;
        // Scan steps follow as size over count: 2 / 4 rows = 0.5 and 2 / 8 columns = 0.25.
        ms.m_fScanSizeY = 2.0f;
        ms.m_fScanSizeX = 2.0f;
        ms.m_fScanOffsetY = 0.5f;
        ms.m_fScanOffsetX = -1.25f;
        ms.m_fScanRotation = 90.0f;
        // Repeats times cell size gives 1 in y and 2 in x, so the diffraction steps, their
        // reciprocals, are 1 and 0.5. The two axes differ so that a swap shows up.
        ms.m_nRepeatY = 2;
        ms.m_fCellY = 0.5f;
        ms.m_nRepeatX = 4;
        ms.m_fCellX = 0.5f;
        ms.m_nRepeatsPerPixel = 7;
        ms.m_fPrecessionMin = 10.0f;
        ms.m_fPrecessionMax = 20.0f;
        ms.m_nPrecessionStep = 2;
        // Ten stack entries over three slices of 0.2 nm.
        ms.m_Slices.resize(3);
        for (CSliceParams& s : ms.m_Slices)
            s.m_fThickness = 0.2f;
        // Entries are indices into m_Slices, so a slice may occur many times. Ten entries of 0.2
        // nm make 2 nm in total.
        ms.m_SliceStack = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
    }

    std::string Text() const { return ReadFile("run.json"); }
    // Writes the description and parses it; a text that is no JSON fails the test.
    Json Write(std::array<int, 2> size = {16, 16}, int planes = 2, const std::string& version = "1.0",
               float kV = 300.0f)
    {
        // EXPECT rather than ASSERT, since a gtest ASSERT returns void and this function returns a
        // Json.
        EXPECT_EQ(ms.SaveScanDiffractionMetadata(size, planes, version, kV), 1);
        try {
            return Json::parse(Text());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not JSON: " << e.what() << "\n" << Text();
            return {};
        }
    }
};

// The flags decide which members exist: a file name member appears only when its flag is set,
// while the flag itself is written either way. Comparing whole key lists catches a missing, an
// extra and a misplaced member.
TEST_F(ScanDiffractionJson, MembersInOrder)
{
    struct Case {
        int patterns, average, tilt;
        Keys top;
    };
    const Keys head = {"name", "scheme", "data_type", "data_dim", "data_dim_names", "beam_energy_ev",
                       "file_folder", "file_name", "file_extension", "scanned_diffraction"};
    const auto with = [&head](const Keys& tail) {
        Keys all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const Case cases[] = {
        {1, 1, 1,
         with({"scanned_diffraction_files", "averaged_diffraction", "averaged_diffraction_file", "scan",
               "diffraction", "thickness", "averaged_tilt_precession", "tilt_precession", "source"})},
        {0, 0, 0,
         with({"averaged_diffraction", "scan", "diffraction", "thickness", "averaged_tilt_precession", "source"})},
        {1, 0, 0,
         with({"scanned_diffraction_files", "averaged_diffraction", "scan", "diffraction", "thickness",
               "averaged_tilt_precession", "source"})},
    };
    for (const Case& c : cases) {
        // The three flags read as decimal digits, so a failure in the first case is traced as 111
        // and in the last as 100.
        SCOPED_TRACE(c.patterns * 100 + c.average * 10 + c.tilt);
        ms.m_b4dStemPatterns = c.patterns;
        ms.m_b4dStemAverage = c.average;
        ms.m_b4dStemTiltAverage = c.tilt;
        const Json j = Write();
        EXPECT_EQ(KeysOf(j), c.top);
        EXPECT_EQ(j["scanned_diffraction"], c.patterns != 0);
        EXPECT_EQ(j["averaged_diffraction"], c.average != 0);
        EXPECT_EQ(j["averaged_tilt_precession"], c.tilt != 0);
        EXPECT_EQ(KeysOf(j["scan"]), (Keys{"dims", "dim_names", "step", "offset", "units", "rotation"}));
        EXPECT_EQ(KeysOf(j["diffraction"]), (Keys{"dims", "dim_names", "step", "offset", "units", "num_qep_config"}));
        EXPECT_EQ(KeysOf(j["thickness"]), (Keys{"dims", "dim_names", "step", "offset", "units"}));
        EXPECT_EQ(KeysOf(j["source"]), (Keys{"name", "version", "type", "timestamp"}));
        // The key is looked up only when it was written: operator[] on a const Json must not be
        // given an absent key. Its absence in the other cases is already covered by the top-level
        // key list.
        if (c.tilt) {
            EXPECT_EQ(KeysOf(j["tilt_precession"]), (Keys{"range", "units", "step_num"}));
        }
    }
}

TEST_F(ScanDiffractionJson, Values)
{
    ms.m_b4dStemPatterns = 1;
    ms.m_b4dStemAverage = 1;
    ms.m_b4dStemTiltAverage = 1;
    // The grid passed in is 256 x 256, so the 64s expected below show that the description gives
    // the cropped size, not the simulated one.
    ms.m_b4dStemCrop = 1;
    ms.m_nCropX = 64;
    ms.m_nCropY = 64;
    ms.m_nReadoutPeriod = 5;
    const Json j = Write({256, 256}, 2, "2.5", 300.0f);
    const std::string base = dir.path().string() + "/run";

    EXPECT_EQ(j["name"], base);
    EXPECT_EQ(j["scheme"], "scanned diffraction");
    EXPECT_EQ(j["data_type"], "float32");
    EXPECT_EQ(j["data_dim"], Json::parse("[2, 64, 64]"));
    EXPECT_EQ(j["data_dim_names"], Json::parse(R"(["thickness", "k_y", "k_x"])"));
    EXPECT_EQ(j["beam_energy_ev"], 300000.0);
    // The parsed number would be equal for 300000 or 3E+05 too. Only the raw text shows that the
    // decimal point is kept. The value is 300 kV times 1000.
    EXPECT_NE(Text().find("    \"beam_energy_ev\" : 300000.0,\r\n"), std::string::npos);
    EXPECT_EQ(j["file_folder"], dir.path().string() + "/");
    EXPECT_EQ(j["file_name"], "run");
    EXPECT_EQ(j["file_extension"], ".dat");
    // The row and column stay as printf placeholders, so one entry stands for the whole set of
    // pattern files.
    EXPECT_EQ(j["scanned_diffraction_files"], base + "_%04d_%04d.dat");
    EXPECT_EQ(j["averaged_diffraction_file"], base + "_avg.dat");

    const Json& scan = j["scan"];
    EXPECT_EQ(scan["dims"], Json::parse("[4, 8]"));
    EXPECT_EQ(scan["dim_names"], Json::parse(R"(["y", "x"])"));
    EXPECT_EQ(scan["step"], Json::parse("[0.5, 0.25]"));
    EXPECT_EQ(scan["offset"], Json::parse("[0.5, -1.25]"));
    EXPECT_EQ(scan["units"], "nm");
    EXPECT_DOUBLE_EQ(scan["rotation"].get<double>(), 1.5708);  // pi/2 to six digits

    const Json& dif = j["diffraction"];
    EXPECT_EQ(dif["dims"], Json::parse("[64, 64]"));
    EXPECT_EQ(dif["step"], Json::parse("[1, 0.5]"));
    // The centre is given in pixels of the cropped pattern, 64 / 2 = 32.
    EXPECT_EQ(dif["offset"], Json::parse("[32, 32]"));
    EXPECT_EQ(dif["units"], "1/nm");
    EXPECT_EQ(dif["num_qep_config"], 7);

    EXPECT_EQ(j["thickness"]["dims"], Json::parse("[2]"));
    EXPECT_EQ(j["tilt_precession"]["range"], Json::parse("[10, 20]"));
    EXPECT_EQ(j["tilt_precession"]["units"], "mrad");
    // One more than the m_nPrecessionStep of 2 set in the fixture.
    EXPECT_EQ(j["tilt_precession"]["step_num"], 3);

    const Json& source = j["source"];
    EXPECT_EQ(source["name"], "Kestran GUI");
    EXPECT_EQ(source["version"], "2.5");
    EXPECT_EQ(source["type"], "simulation");
    // The time differs on each run, so only its form is checked.
    EXPECT_TRUE(std::regex_match(source["timestamp"].get<std::string>(),
                                 std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")));
}

// With period 0 there is a single plane at the full thickness, so step and offset are both 0.6.
// With period 5 the step is 5 x 0.2 = 1 and the offset 0. A period longer than the stack, or an
// empty stack, gives zeros.
TEST_F(ScanDiffractionJson, ThicknessAxis)
{
    struct Case {
        int period;
        size_t stack;
        double step, offset;
    };
    const Case cases[] = {
        {0, 3, 0.6, 0.6},   // whole stack of 3 x 0.2 nm
        {5, 10, 1.0, 0.0},  // five slices per plane
        {20, 10, 0.0, 0.0}, // period beyond the stack
        {0, 0, 0.0, 0.0},   // empty stack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        ms.m_nReadoutPeriod = c.period;
        // Going from 3 entries back to 10 fills the new ones with index 0. That changes no sum, as
        // the slices are equally thick.
        ms.m_SliceStack.resize(c.stack);
        const Json t = Write({16, 16}, 1)["thickness"];
        EXPECT_EQ(t["dims"], Json::parse("[1]"));
        EXPECT_EQ(t["dim_names"], Json::parse(R"(["thickness"])"));
        // 0.2f is not exactly 0.2, so a sum written with all its digits would miss 0.6 by more
        // than this comparison allows. It matches because the text is rounded.
        EXPECT_DOUBLE_EQ(t["step"][0].get<double>(), c.step);
        EXPECT_DOUBLE_EQ(t["offset"][0].get<double>(), c.offset);
        EXPECT_EQ(t["units"], "nm");
    }
}

// A parser ignores white space, so indentation, CRLF line ends and the spaces around colons have
// to be checked in the raw text.
TEST_F(ScanDiffractionJson, LineLayout)
{
    Write({16, 16}, 1);
    const std::string text = Text();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(text.rfind("{\r\n    \"name\" : \"", 0), 0u);
    EXPECT_NE(text.find("    \"data_dim\" : [1, 16, 16],\r\n"), std::string::npos);
    EXPECT_NE(text.find("    \"scanned_diffraction\" : false,\r\n"), std::string::npos);
    EXPECT_NE(text.find("    \"scan\" : \r\n    {\r\n        \"dims\" : [4, 8],\r\n"), std::string::npos);
    EXPECT_NE(text.find("        \"rotation\" : 1.5708\r\n    },\r\n"), std::string::npos);
    // With the tilt flag off, source follows the flag directly and no tilt_precession block stands
    // between them.
    EXPECT_NE(text.find("    \"averaged_tilt_precession\" : false,\r\n    \"source\" : \r\n    {\r\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex("        \"timestamp\" : \"[^\"]+\"\r\n    \\}\r\n\\}\r\n$")));
}

TEST_F(ScanDiffractionJson, NamesAndVersionNeedingEscapes)
{
    const std::string name = "q\"uote\\back\tx\x01";
    ms.m_strOutName = name;
    ASSERT_EQ(ms.SaveScanDiffractionMetadata({4, 4}, 1, "v\"1\"\n", 300.0f), 1);
    // The file carries the raw name and only the text inside is escaped. Write() cannot be used
    // here because it reads run.json.
    const Json j = Json::parse(ReadFile(name + ".json"));
    EXPECT_EQ(j["file_name"], name);
    EXPECT_EQ(j["name"], dir.path().string() + "/" + name);
    EXPECT_EQ(j["source"]["version"], "v\"1\"\n");
}

// JSON has no infinity or NaN. Such a value becomes null in its own place, so the arrays keep
// their length and the neighbouring number stays readable, and the save still succeeds.
TEST_F(ScanDiffractionJson, NumbersThatCannotBeWrittenBecomeNull)
{
    ms.m_nScanRows = 0;  // step y = 2 / 0
    ms.m_fCellX = 0.0f;  // k step x = 1 / 0
    const Json j = Write({16, 16}, 1, "1.0", std::numeric_limits<float>::infinity());
    EXPECT_TRUE(j["scan"]["step"][0].is_null());
    EXPECT_EQ(j["scan"]["step"][1], 0.25);
    EXPECT_TRUE(j["diffraction"]["step"][1].is_null());
    EXPECT_EQ(j["diffraction"]["step"][0], 1.0);
    EXPECT_TRUE(j["beam_energy_ev"].is_null());
}

TEST_F(ScanDiffractionJson, Failures)
{
    ms.m_b4dStemCrop = 1;
    // Both sizes are negative on purpose: their product is +64, so a check of the product alone
    // would let them through.
    ms.m_nCropX = -8;
    ms.m_nCropY = -8;
    EXPECT_EQ(ms.SaveScanDiffractionMetadata({16, 16}, 1, "1.0", 300.0f), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "run.json"));

    // Cropping is switched off again so that the missing folder is the only reason left for the
    // second call to fail.
    ms.m_b4dStemCrop = 0;
    ms.m_strOutFolder = (dir.path() / "missing").string() + "/";
    EXPECT_EQ(ms.SaveScanDiffractionMetadata({16, 16}, 1, "1.0", 300.0f), 0);
    // The count covers both calls above, so just one of them raised a file error.
    EXPECT_EQ(fileErrors, 1);
}

TEST(JsonText, Strings)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
        {"tab\there", "\"tab\\there\""},
        {"line\r\n", "\"line\\r\\n\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"\b\f", "\"\\b\\f\""},
        {"/ stays", "\"/ stays\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(JsonText, Numbers)
{
    EXPECT_EQ(JsonNumber(0.25, "%.6G"), "0.25");
    EXPECT_EQ(JsonNumber(1e-5, "%.6G"), "1E-05");
    EXPECT_EQ(JsonNumber(300000.0, "%.1f"), "300000.0");
    // printf would write a word such as NAN or INF here, which no JSON parser has to accept, so
    // null replaces it whatever the format.
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::quiet_NaN(), "%.6G"), "null");
    EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity(), "%.1f"), "null");
}

} // namespace
