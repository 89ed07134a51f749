// "Save" of the viewer: the whole picture or a snapshot with its overlays as an image, or the shown
// floats as a raw file.
#include "display/windows/ProbeViewDlg.h"

#include "params/ProbeViewParams.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "platform/ui/Services.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

namespace {

const char* const kStructureFilter =
    "JPEG image (*.jpg)|*.jpg|TIFF image (*.tif)|*.tif|BMP image (*.bmp)|*.bmp|PNG image (*.png)|*.png|"
    "JPEG annotated image (*.jpg)|*.jpg|TIFF annotated image (*.tif)|*.tif|BMP annotated image (*.bmp)|*.bmp|"
    "PNG annotated image (*.png)|*.png||";
const char* const kDataFilter =
    "JPEG data image (*.jpg)|*.jpg|TIFF data image (*.tif)|*.tif|BMP data image (*.bmp)|*.bmp|"
    "PNG data image (*.png)|*.png|JPEG annotated image (*.jpg)|*.jpg|TIFF annotated image (*.tif)|*.tif|"
    "BMP annotated image (*.bmp)|*.bmp|PNG annotated image (*.png)|*.png|RAW binary data (*.dat)|*.dat||";

struct ImageKind {
    ImageFileType type;
    const char* upper;  // the extension letters a name may already hold
    const char* lower;
    const char* name;   // in the log line of the whole picture
    const char* annotatedName;
};
constexpr ImageKind kKinds[4] = {
    {ImageFileType::JPEG, ".JPG", ".jpg", "JPEG", "JPG"},
    {ImageFileType::TIFF, ".TIF", ".tif", "TIFF", "TIFF"},
    {ImageFileType::BMP, ".BMP", ".bmp", "BMP", "BMP"},
    {ImageFileType::PNG, ".PNG", ".png", "PNG", "PNG"},
};

std::string WithExtension(const std::string& path, const ImageKind& kind)
{
    if (path.find(kind.upper) != std::string::npos || path.find(kind.lower) != std::string::npos)
        return path;
    return path + kind.lower;
}

} // namespace

void CProbeViewDlg::OnButtonSave()
{
    UpdateData(TRUE);
    const bool data = m_nContent == 1;
    const int entries = data ? 9 : 8;
    CFileDialog dialog(FALSE, nullptr, "", OFN_HIDEREADONLY | OFN_EXPLORER, data ? kDataFilter : kStructureFilter,
                       this);
    if (m_pPVParams && m_pPVParams->m_nSaveFilter > 0)
        dialog.m_ofn.nFilterIndex = static_cast<DWORD>(std::min(m_pPVParams->m_nSaveFilter, entries));
    if (dialog.DoModal() != IDOK) {
        UpdateData(FALSE);
        return;
    }
    const std::string chosen = dialog.GetPathName();
    const int index = static_cast<int>(dialog.m_ofn.nFilterIndex);
    const bool raw = index == 9 && data && m_pData && m_nShownDataNX > 0 && m_nShownDataNY > 0;
    // The view holds the part in view; the file gets the whole zoomed picture, or nothing.
    const bool whole = index >= 1 && index <= 4 && MakeWholePicture();
    const CImage& picture = data ? m_DataBitmap.m_Image : m_StructureBitmap.m_Image;
    const bool pictureExists = whole && (data ? m_DataBitmap.m_bImage : m_StructureBitmap.m_bImage);
    // The file the save would write.
    std::string target;
    if (index >= 1 && index <= 8)
        target = WithExtension(chosen, kKinds[(index - 1) % 4]);
    else if (raw)
        target = chosen;
    // Only a save that will write asks about the file it would replace.
    const bool writes = raw || (index >= 5 && index <= 8) || (index >= 1 && index <= 4 && pictureExists);
    if (m_pPVParams)
        m_pPVParams->m_nSaveFilter = index;
    if (writes && !ConfirmReplaceFiles(this, {target}, "Save")) {
        UpdateData(FALSE);
        return;
    }

    // The whole picture is not kept once written.
    struct KeepPart {
        CProbeViewDlg& viewer;
        bool whole;
        ~KeepPart()
        {
            if (whole)
                viewer.KeepVisiblePart();
        }
    } keepPart{*this, whole};

    CImage snapshot;
    if (index >= 5 && index <= 8) {
        // The picture box as it is on the screen, overlays included.
        m_PictureBox.UpdateWindow();
        const CBitmap* shown = m_PictureBox.m_hWnd ? m_PictureBox.GetBackBuffer() : nullptr;
        auto copy = std::make_unique<CBitmap>();
        if (shown && shown->IsCreated() && copy->CreateBitmap(shown->GetWidth(), shown->GetHeight(), 1, 32, shown->GetBits())) {
            snapshot.Attach(std::move(copy));
        } else {
            MessageBox("Failed to get a snapshot of the current display.", "Interface Error!", MB_ICONEXCLAMATION);
            Log("ERROR: Failed to get a snapshot of the current display.");
        }
    }

    if (index >= 1 && index <= 4) {
        const ImageKind& kind = kKinds[index - 1];
        if (pictureExists && picture.Save(target, kind.type) == S_OK)
            Log("The current image was saved as " + std::string(kind.name) + " to file [" + target + "].");
        else
            Log("ERROR: Failed to save the current image as " + std::string(kind.name) + " to file [" + target + "].");
    } else if (index >= 5 && index <= 8) {
        if (!snapshot.IsNull()) {
            const ImageKind& kind = kKinds[index - 5];
            if (snapshot.Save(target, kind.type) == S_OK)
                Log("The current image and annotations were saved as " + std::string(kind.annotatedName) +
                    " to file [" + target + "].");
            else
                Log("ERROR: Failed to save the current image and annotations as " + std::string(kind.annotatedName) +
                    " to file [" + target + "].");
        }
    } else if (raw) {
        // A copy first: the array may be filled by a calculation while it is written out.
        const size_t count = static_cast<size_t>(m_nShownDataNX) * static_cast<size_t>(m_nShownDataNY);
        std::unique_ptr<float[]> copy(new (std::nothrow) float[count]);
        CFileException error;
        bool saved = false;
        if (copy) {
            for (size_t i = 0; i < count; ++i)
                copy[i] = std::atomic_ref<float>(*const_cast<float*>(m_pData + i)).load(std::memory_order_relaxed);
            // Through a temporary file: a full disk leaves an earlier file of the name as it was.
            saved = WriteFileReplacing(
                        chosen,
                        [&copy, count](CStdioFile* file) {
                            file->Write(copy.get(), static_cast<uint64_t>(count) * sizeof(float));
                            return 1;
                        },
                        CFile::typeBinary, &error) != 0;
        } else {
            error = CFileException(CFileException::genericException, 0, chosen);
        }
        if (saved) {
            Log(Format("Probe view raw data was saved to file [%s], size %d x %d.", chosen.c_str(), m_nShownDataNX,
                       m_nShownDataNY));
        } else {
            const std::string message = Format("Failed to save raw data [%d].", error.m_cause);
            MessageBox(message + "\n" + error.GetErrorMessage(), "Data Export Error!", MB_ICONEXCLAMATION);
            Log("ERROR: " + message + " File [" + chosen + "]. " + error.GetErrorMessage());
        }
    }

    UpdateData(FALSE);
}
