#pragma once
// What the core's developer tools need of the UI's click receivers (the button adapter and the click
// trigger live in the UI layer above): lifting their one-touch rule.

namespace Framework {

class MultiClickSwitch {
public:
    // On: a click counts whatever the number of touches on the screen.
    virtual void SetMultiClickEnable(bool enable) = 0;

protected:
    ~MultiClickSwitch() = default;
};

}  // namespace Framework
