#pragma once
// Sees every job result once, as the desktop applies it. What has to know the text that enters the
// desktop's state (the fonts learn its characters) learns it here, when it arrives, rather than by
// reading all of the state every frame.

namespace kestrion::gui {

struct ResultData;

class ResultObserver {
public:
    virtual ~ResultObserver() = default;
    virtual void saw(const ResultData& result) = 0;
};

}  // namespace kestrion::gui
