// COrientCellDlg: the structure modification dialog's orientation search. For a projection axis [uvw]
// of the input cell it finds a short lattice vector perpendicular to it that has a perpendicular
// partner: the up axis, and with the three lengths the size of an orthogonal periodic cell.
#pragma once

#include "params/StructureParams.h"
#include "params/V3D.h"
#include "params/dialogs/KVDialog.h"

class COrientCellDlg : public CKVDialog {
public:
    enum : UINT { IDD = 161 };

    explicit COrientCellDlg(CWnd* parent = nullptr);

    // Chooses the up axis and the size (a, b, c) [nm] for a projection axis. 1 when a perpendicular
    // pair was found; 0 for an invalid basis (outputs untouched) or without a pair (size c set and a
    // usable fallback written into up and size).
    int SuggestOrientSize(const CV3D& projection, CV3D& up, CV3D& size);
    // Keeps the requested up direction and finds the periodic lengths along it. 1 when found (up replaced
    // by the shortest lattice vector along it); 0 otherwise (size c set for a valid basis, up and a, b
    // unchanged). An up axis parallel to the projection gives SuggestOrientSize's answer.
    int SuggestSize(const CV3D& projection, CV3D& up, CV3D& size);

    // The structure the library held when the dialog was set up.
    CStructureParams m_InStruct;

private:
    enum class Search { OrientAndSize, SizeOnly };
    int Suggest(Search mode, const CV3D& projection, CV3D& up, CV3D& size);
};
