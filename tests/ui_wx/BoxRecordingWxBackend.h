// The desktop backend with the message boxes recorded instead of shown: a real box would wait for a person.
#pragma once

#include "platform/ui/wx/WxBackend.h"

#include <string>
#include <vector>

class BoxRecordingWxBackend : public WxBackend {
public:
    int MessageBox(HWND, const std::string& text, const std::string&, UINT) override
    {
        boxes.push_back(text);
        return IDOK;
    }
    std::vector<std::string> boxes;
};
