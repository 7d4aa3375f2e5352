#pragma once
// Haptic feedback. There is no haptic hardware here: the calls are made at
// their moments and give nothing; Settings writes the flag, always false.

namespace kirro {

class Haptics {
public:
    static inline bool enabled = false;
    static void select();
    static void tap();
};

} // namespace kirro
