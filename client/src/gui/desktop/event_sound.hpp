#pragma once
// The desktop's one sound, played when something new arrives. Never blocks; silent where there is no
// sound system.

namespace kestrion::gui {

class EventSound {
public:
    virtual ~EventSound() = default;
    virtual void play() = 0;
};

}  // namespace kestrion::gui
