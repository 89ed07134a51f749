// "Save" of the viewer with scripted file dialogs: extensions, pictures at the zoomed size, snapshots
// with the marker, raw floats, the remembered file type and the reports of failures.
#include "ProbeViewFixture.h"

#include <png.h>

#include <cstring>
#include <filesystem>

namespace {

// Clicks the viewer's Save button with scripted dialog answers, then checks the files on disk and
// the wording of the log. The tests open a view, attach a float array with SetBitmap and save
// through Save or SaveAndAnswer, or queue the dialogs themselves where they need a cancel or a
// Yes/No answer. Answers have to be queued before the click, because the click runs the dialogs.
// Pictures come back through ReadPng as plain RGB values, while raw files are compared by bytes or
// size.
struct Png {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB
    // Rows are stored top to bottom without gaps, so At(38, 20) in a picture 64 wide reads element
    // 20 * 64 + 38 = 1318. The range is not checked: callers compare the size first.
    std::uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// A file that cannot be read records a test failure and gives a 0 x 0 picture without pixels, so
// the caller's size checks fail too.
Png ReadPng(const std::string& path)
{
    Png out;
    // libpng wants the structure zeroed and its version set before the first call.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        ADD_FAILURE() << path << ": " << img.message;
        return out;
    }
    // The format is chosen between the two read calls: libpng then converts to three bytes per
    // pixel, and PNG_IMAGE_SIZE below depends on it.
    img.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buf(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means tightly packed rows, which lets the loop below walk the whole buffer
    // in steps of three.
    EXPECT_TRUE(png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr));
    out.width = int(img.width);
    out.height = int(img.height);
    // Red goes into the high byte, so the bytes 255, 0, 0 become 0xFF0000. A COLORREF has red in
    // the low byte, so the two cannot be compared directly.
    for (size_t i = 0; i + 2 < buf.size(); i += 3)
        out.rgb.push_back(std::uint32_t(buf[i]) << 16 | std::uint32_t(buf[i + 1]) << 8 | buf[i + 2]);
    return out;
}

class ProbeViewSaveTest : public ProbeViewTest {
protected:
    // The filter index counts from 1: 1 to 4 are plain pictures, 5 to 8 the annotated ones and 9
    // raw data. A failed assertion here leaves only this helper, and the calling test goes on.
    void Save(const std::string& path, int filterIndex)
    {
        ui->ExpectFileDialog({path}, filterIndex);
        ASSERT_TRUE(UserInput::Click(viewer->m_SaveButton.m_hWnd));
    }
    // For saves that end in a message box, which is answered with OK. The expected text may be
    // just a part of what the box shows.
    void SaveAndAnswer(const std::string& path, int filterIndex, const std::string& box)
    {
        ui->ExpectFileDialog({path}, filterIndex);
        ui->ExpectMessageBox(box, IDOK);
        ASSERT_TRUE(UserInput::Click(viewer->m_SaveButton.m_hWnd));
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(scratch.file(name)); }
};

TEST_F(ProbeViewSaveTest, PicturesGetTheirExtensionUnlessTheNameHoldsItInExactlyTheseLetters)
{
    const std::vector<float> data = Ramp(32, 16);
    Open(32, 16);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    // The extension counts in all small or all capital letters and anywhere in the name:
    // "c.jpg.old" stays, "b.Jpg" gets a second one. An extension of another type does not count,
    // so "g.png" saved as BMP becomes "g.png.bmp".
    const struct {
        const char* name;
        int index;
        const char* written;
    } cases[] = {
        {"x", 1, "x.jpg"},          {"a.JPG", 1, "a.JPG"},        {"b.Jpg", 1, "b.Jpg.jpg"},
        {"c.jpg.old", 1, "c.jpg.old"}, {"d", 2, "d.tif"},        {"e.TIF", 2, "e.TIF"},
        {"f", 3, "f.bmp"},          {"g.png", 3, "g.png.bmp"},    {"h", 4, "h.png"},
        {"i.PNG", 4, "i.PNG"},      {"j", 5, "j.jpg"},            {"k", 6, "k.tif"},
        {"l", 7, "l.bmp"},          {"m.Png", 8, "m.Png.png"},
    };
    for (const auto& c : cases) {
        Save(scratch.file(c.name), c.index);
        EXPECT_TRUE(Exists(c.written)) << c.name << " -> " << c.written;
    }
    const std::string text = LogText();
    EXPECT_NE(text.find("The current image was saved as JPEG to file [" + scratch.file("x.jpg") + "]."),
              std::string::npos);
    EXPECT_NE(text.find("The current image and annotations were saved as JPG to file [" + scratch.file("j.jpg") + "]."),
              std::string::npos);
    EXPECT_NE(text.find("The current image and annotations were saved as PNG to file [" + scratch.file("m.Png.png") +
                        "]."),
              std::string::npos);
}

TEST_F(ProbeViewSaveTest, ThePictureIsSavedAtTheZoomedSizeTheRawDataAtTheDataSize)
{
    std::vector<float> data(256 * 128);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = std::sin(0.001f * float(i)) * 3.0f + float(i % 5);
    // The last argument is a power of two: 1 doubles each side, so 256 x 128 values give a picture
    // of 512 x 256.
    Open(256, 128, 1);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    Save(scratch.file("zoomed"), 4);
    const Png png = ReadPng(scratch.file("zoomed.png"));
    EXPECT_EQ(png.width, 512);
    EXPECT_EQ(png.height, 256);

    Save(scratch.file("values.dat"), 9);
    const std::string bytes = testsupport::ReadBytes(scratch.file("values.dat"));
    // 256 * 128 floats of 4 bytes are 131072 bytes, so the file has no header and the zoom plays
    // no part.
    ASSERT_EQ(bytes.size(), 131072u);
    EXPECT_EQ(std::memcmp(bytes.data(), data.data(), bytes.size()), 0);
    EXPECT_NE(LogText().find("Probe view raw data was saved to file [" + scratch.file("values.dat") +
                             "], size 256 x 128."),
              std::string::npos);
    // No extension is added to raw files.
    Save(scratch.file("plain"), 9);
    EXPECT_EQ(std::filesystem::file_size(scratch.file("plain")), 131072u);
}

// A view at 16:1 holds only the part in view; "Save" as a picture writes the whole zoomed picture,
// each pixel as a picture made whole gives it, and the view shows its part as before.
TEST_F(ProbeViewSaveTest, AZoomedViewSavesTheWholePictureItShowsAPartOf)
{
    const int nx = 60, ny = 45;
    std::vector<float> data(size_t(nx) * ny);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = std::cos(0.07f * float(i)) * 2.0f + float(i % 11) * 0.1f;
    view.m_nPalette = 3;
    Open(nx, ny, 4);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    viewer->UpdateLayout(TRUE);
    // Scrolling moves the part in view away from the left edge, so a save of just that part could
    // not pass for the whole picture.
    ASSERT_TRUE(UserInput::Scroll(viewer->m_HScroll.m_hWnd, SB_THUMBTRACK, 200));
    session->PumpMessages();
    // The whole picture would be 60 * 16 = 960 pixels wide. If the view held all of it, the rest
    // of the test would prove nothing.
    ASSERT_LT(viewer->m_DataBitmap.m_Image.GetWidth(), nx * 16);
    // Without the array (the owner detached it) no whole picture can be made: nothing is written.
    viewer->SetBitmap(nullptr);
    Save(scratch.file("detached"), 4);
    EXPECT_FALSE(Exists("detached.png"));
    EXPECT_NE(LogText().find("ERROR: Failed to save the current image as PNG to file [" + scratch.file("detached.png") + "]."),
              std::string::npos);

    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    Save(scratch.file("whole"), 4);
    const Png png = ReadPng(scratch.file("whole.png"));
    CDataBitmap whole;
    // The reference needs the palette and range mode of the view, or its colours would differ for
    // reasons that have nothing to do with saving.
    whole.m_nPalette = 3;
    whole.m_nRangeMode = view.m_nRangeMode;
    ASSERT_EQ(whole.SetData(data.data(), nx, ny, 16.0f), 1);
    ASSERT_EQ(png.width, nx * 16);
    ASSERT_EQ(png.height, ny * 16);
    // Mismatches are counted to give one failure instead of up to 960 * 720. The mask drops the
    // top byte of the bitmap's pixels, which ReadPng leaves at zero.
    int wrong = 0;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x)
            wrong += png.At(x, y) !=
                     (static_cast<const std::uint32_t*>(whole.m_Image.GetBits())[size_t(y) * png.width + size_t(x)] & 0xFFFFFFu);
    EXPECT_EQ(wrong, 0);
    // Once written, the whole picture is not kept.
    EXPECT_LT(viewer->m_DataBitmap.m_Image.GetWidth(), nx * 16);
}

TEST_F(ProbeViewSaveTest, TheAnnotatedSnapshotHoldsTheMarkerAsShown)
{
    // Equal values give an evenly black picture, so red can come only from the marker.
    std::vector<float> data(64 * 64, 0.0f);
    Open(64, 64);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    viewer->m_PictureBox.m_bMarker = 1;
    viewer->m_PictureBox.m_crMarker = RGB(255, 0, 0);
    viewer->m_Marker = CPoint(30, 20);
    // Invalidate only marks the box for painting; pumping the messages gets the marker painted
    // before the snapshot.
    viewer->m_PictureBox.Invalidate();
    session->PumpMessages();
    Save(scratch.file("annotated.png"), 8);
    const Png shot = ReadPng(scratch.file("annotated.png"));
    ASSERT_EQ(shot.width, 64);
    ASSERT_EQ(shot.height, 64);
    // The inner arrowheads end 8 pixels from the centre in the marker colour; the centre stays black.
    EXPECT_EQ(shot.At(38, 20), 0xFF0000u);
    // With the marker at (30, 20) the ends lie at x = 22 and 38 and at y = 12 and 28. A picture
    // upside down would have them around row 43.
    EXPECT_EQ(shot.At(22, 20), 0xFF0000u);
    EXPECT_EQ(shot.At(30, 12), 0xFF0000u);
    EXPECT_EQ(shot.At(30, 28), 0xFF0000u);
    EXPECT_EQ(shot.At(30, 20), 0x000000u);
    // The plain picture has no marker.
    Save(scratch.file("plain.png"), 4);
    EXPECT_EQ(ReadPng(scratch.file("plain.png")).At(38, 20), 0x000000u);
}

TEST_F(ProbeViewSaveTest, TheChosenTypeIsPreselectedNextTime)
{
    const std::vector<float> data = Ramp(16, 16);
    Open(16, 16);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    Save(scratch.file("first.png"), 8);
    EXPECT_EQ(view.m_nSaveFilter, 8);
    // A cancelled dialog still records its request, so the preselection can be checked without
    // writing a file.
    ui->ExpectFileDialogCancel();
    ASSERT_TRUE(UserInput::Click(viewer->m_SaveButton.m_hWnd));
    ASSERT_EQ(ui->FileDialogs().size(), 2u);
    const FileDialogRequest& second = ui->FileDialogs().back();
    EXPECT_EQ(second.filterIndex, 8);
    EXPECT_FALSE(second.open);
    // The dialog does not ask about replacing, because the extension is added afterwards; the
    // viewer asks about the final name itself.
    EXPECT_FALSE(second.overwritePrompt);
    EXPECT_EQ(second.initialFile, "");
    EXPECT_EQ(second.defaultExt, "");
    ASSERT_EQ(second.filters.size(), 9u);
    EXPECT_EQ(second.filters[0].label, "JPEG data image (*.jpg)");
    EXPECT_EQ(second.filters[8].label, "RAW binary data (*.dat)");
    EXPECT_EQ(second.filters[8].patterns, "*.dat");

    // Structures offer eight types: a stored 9 preselects the last of them.
    Save(scratch.file("raw.dat"), 9);
    EXPECT_EQ(view.m_nSaveFilter, 9);
    viewer->m_nContent = 0;
    ui->ExpectFileDialogCancel();
    ASSERT_TRUE(UserInput::Click(viewer->m_SaveButton.m_hWnd));
    const FileDialogRequest& structure = ui->FileDialogs().back();
    EXPECT_EQ(structure.filterIndex, 8);
    ASSERT_EQ(structure.filters.size(), 8u);
    EXPECT_EQ(structure.filters[0].label, "JPEG image (*.jpg)");
    EXPECT_EQ(structure.filters[7].label, "PNG annotated image (*.png)");
    // A cancelled dialog changes nothing.
    EXPECT_EQ(view.m_nSaveFilter, 9);
}

// A file of the chosen name is replaced only after a Yes: No leaves it byte-identical and logs no save;
// a new name is saved without a question.
TEST_F(ProbeViewSaveTest, ASaveOverAnExistingFileAsksFirst)
{
    const std::vector<float> data = Ramp(16, 16);
    Open(16, 16);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    const std::string earlier = "the user's earlier file\r\n";
    // The earlier text has 25 bytes, fewer than each minimum here, so the size alone shows that a
    // file was replaced. The raw case is 16 * 16 * 4 = 1024 bytes.
    const struct {
        const char* chosen;
        int index;
        const char* written;  // the name with the extension the save adds
        std::uintmax_t bytes; // at least, once replaced
    } cases[] = {{"picture", 4, "picture.png", 60}, {"shown.jpg", 5, "shown.jpg", 100}, {"values.dat", 9, "values.dat", 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string target = scratch.file(c.written);
        testsupport::WriteBytes(target, earlier);
        const size_t boxes = ui->MessageBoxes().size();
        ui->ExpectFileDialog({scratch.file(c.chosen)}, c.index);
        // The question names the file with its extension: "picture" is chosen, "picture.png" is
        // asked about.
        ui->ExpectMessageBox("This file exists already:\n" + target + "\n\nDo you want to replace it?", IDNO);
        ASSERT_TRUE(UserInput::Click(viewer->m_SaveButton.m_hWnd));
        ASSERT_EQ(ui->MessageBoxes().size(), boxes + 1);
        EXPECT_EQ(ui->MessageBoxes().back().type, UINT(MB_YESNO | MB_ICONQUESTION));
        EXPECT_EQ(testsupport::ReadBytes(target), earlier);
        EXPECT_EQ(LogText().find("to file [" + target + "]"), std::string::npos);
        // The type is remembered even after a No, unlike after a cancelled file dialog.
        EXPECT_EQ(view.m_nSaveFilter, c.index);

        ui->ExpectFileDialog({scratch.file(c.chosen)}, c.index);
        ui->ExpectMessageBox("This file exists already:\n" + target, IDYES);
        ASSERT_TRUE(UserInput::Click(viewer->m_SaveButton.m_hWnd));
        EXPECT_GE(std::filesystem::file_size(target), c.bytes);
        EXPECT_NE(LogText().find("to file [" + target + "]"), std::string::npos);
    }
    const size_t boxes = ui->MessageBoxes().size();
    Save(scratch.file("new.png"), 4);
    EXPECT_TRUE(Exists("new.png"));
    EXPECT_EQ(ui->MessageBoxes().size(), boxes);
}

TEST_F(ProbeViewSaveTest, FailuresAreReportedInsteadOfSuccess)
{
    const std::vector<float> data = Ramp(16, 16);
    Open(16, 16);
    ASSERT_EQ(viewer->SetBitmap(data.data()), 1);
    const std::string missing = scratch.file("no/such/folder/picture");
    // No box is queued for a failed picture, which is reported in the log; the raw save below
    // needs one answered.
    Save(missing, 4);
    std::string text = LogText();
    EXPECT_NE(text.find("ERROR: Failed to save the current image as PNG to file [" + missing + ".png]."),
              std::string::npos);
    EXPECT_EQ(text.find("The current image was saved as PNG"), std::string::npos);

    // A raw file that cannot be created.
    SaveAndAnswer(missing + ".dat", 9, "Failed to save raw data [");
    ASSERT_FALSE(ui->MessageBoxes().empty());
    EXPECT_EQ(ui->MessageBoxes().back().caption, "Data Export Error!");
    EXPECT_EQ(ui->MessageBoxes().back().type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    text = LogText();
    EXPECT_NE(text.find("ERROR: Failed to save raw data ["), std::string::npos);
    EXPECT_NE(text.find("]. File [" + missing + ".dat]."), std::string::npos);

    // A disk that fills up after the file was opened.
    if (std::filesystem::exists("/dev/full")) {
        // On Linux this device opens normally but refuses each write for lack of space. Only the
        // failure box is queued, with no question about replacing, although the path exists.
        SaveAndAnswer("/dev/full", 9, "Failed to save raw data [" + std::to_string(CFileException::diskFull) + "].");
        EXPECT_NE(LogText().find("File [/dev/full]."), std::string::npos);
        EXPECT_EQ(LogText().find("Probe view raw data was saved"), std::string::npos);
    }

    // Without data nothing is written, silently.
    viewer->SetBitmap(nullptr);
    Save(scratch.file("nothing.dat"), 9);
    EXPECT_FALSE(Exists("nothing.dat"));
}

}  // namespace
