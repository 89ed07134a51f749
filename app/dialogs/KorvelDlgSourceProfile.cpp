// The main window's source profile: the shown scan images restored from the raw copy and convolved
// with the current source profile on a worker, while the wait dialog stands.
#include "app/SourceProfile.h"
#include "app/dialogs/KorvelDlg.h"
#include "platform/Format.h"
#include "setup/run/RunValues.h"

#include <cmath>

namespace {
const char* const kApplying = "Applying partial spatial coherence ...";
}

int CKorvelDlg::ApplySourceProfile()
{
    SyncControls(1);
    m_bSourceConvolved = false;
    // The source size applied is the one the quick row shows: a text it has not taken is taken or
    // refused here, as by the calculation start.
    std::string refused;
    if (m_pScanData && m_pScanRaw && !TakeQuickText(&refused, &m_Params.m_STEM.m_fSourceRadius)) {
        AddStatusMessage("Error: " + refused + " The source profile is not applied.");
    } else if (const ValueRefusal kind = m_pScanData && m_pScanRaw ? FindSourceKindRefusal(m_Params.m_STEM)
                                                                    : ValueRefusal{}) {
        // A kind the library does not know (from a parameter file) would fail every image.
        AddStatusMessage("Error: " + kind.Message() + " The source profile is not applied.");
    } else if (m_pScanData && m_pScanRaw) {
        // The results view's refresh must not read the images the library convolves in place.
        m_ResultView.StopRefreshTimer();
        AddStatusMessage(kApplying);
        m_WaitDlg.m_pThread.reset();  // the previous worker has ended
        m_WaitDlg.m_strMessage = std::string(kApplying) + "\r\n";
        m_WaitDlg.m_bAbortEnabled = 0;
        m_WaitDlg.m_nStatus = -1;
        m_WaitDlg.m_pThread = CWinThread::Begin(&CKorvelDlg::SourceProfileThread, this, THREAD_PRIORITY_NORMAL);
        if (!m_WaitDlg.m_pThread) {
            // Without a worker no wait dialog opens: nothing would end it. The images are untouched.
            AddStatusMessage("ERROR: Failed to apply partial spatial coherence.");
        }
        else {
            const auto answer = m_WaitDlg.DoModal();
            m_WaitDlg.m_pThread->Join();
            // Written here, after the worker, so views never read the snapshot while it changes.
            m_ScanSTEM.m_fSourceRadius = m_fSourceApplied;
            m_ScanSTEM.m_nSourceProfile = m_nSourceKindApplied;
            m_bSourceConvolved = answer == IDOK;
            if (answer == IDOK)
                AddStatusMessage("Partial spatial coherence applied successfully.");
            else if (m_WaitDlg.m_nStatus == 2)
                AddStatusMessage("ERROR: Failed to apply partial spatial coherence.");
        }
        if (!m_bSourceConvolved)
            AddStatusMessage(m_ScanSTEM.m_fSourceRadius > 0.0f
                                 ? Format("- The scan images are shown as before, convolved with the source size "
                                          "of %g nm.", double(m_ScanSTEM.m_fSourceRadius))
                                 : std::string("- The scan images are shown unconvolved."));
        UpdateMSViewContent();
    }
    return SyncControls(0);
}

unsigned CKorvelDlg::SourceProfileThread(void* dialog)
{
    auto* dlg = static_cast<CKorvelDlg*>(dialog);
    dlg->m_WaitDlg.m_bAbort = 0;
    dlg->m_WaitDlg.SetMessage(std::string(kApplying) + "\r\n");
    const int status = dlg->ConvolveSourceProfile() ? 0 : 2;
    dlg->m_WaitDlg.m_nStatus = status;
    return static_cast<unsigned>(status);
}

int CKorvelDlg::ConvolveSourceProfile()
{
    if (!m_pScanData || !m_pScanRaw)
        return 0;
    SourceProfileImages images;
    images.shown = m_pScanData;
    images.raw = m_pScanRaw;
    images.nx = m_nScanNX;
    images.ny = m_nScanNY;
    images.planes = m_nScanPlanes;
    images.detectors = m_nScanDetectors;
    images.pixelX = m_nScanNX ? m_ScanMS.m_fScanSizeX / float(m_nScanNX) : 0.0f;
    images.pixelY = m_nScanNY ? m_ScanMS.m_fScanSizeY / float(m_nScanNY) : 0.0f;
    images.sourceSize = std::fabs(m_Params.m_STEM.m_fSourceRadius);
    images.profile = m_Params.m_STEM.m_nSourceProfile;
    const auto report = [this](const std::string& text) { m_WaitDlg.SetMessage(text); };
    const auto apply = [&] {
        const bool done = ConvolveSourceProfileImages(m_MultiSlice, images, report) == 0;
        m_fSourceApplied = done ? images.sourceSize : 0.0f;
        m_nSourceKindApplied = images.profile;
        return done;
    };
    if (apply())
        return 1;
    // A failed application leaves what was shown before it: the raw images (as the failure left them),
    // convolved again with the size applied before when there was one.
    images.sourceSize = std::fabs(m_ScanSTEM.m_fSourceRadius);
    images.profile = m_ScanSTEM.m_nSourceProfile;
    if (images.sourceSize > 0.0f)
        apply();
    else
        m_nSourceKindApplied = images.profile;
    return 0;
}
