/*
 * Both calls read the flag and return; neither has any effect.
 */
#include "platform/haptics.h"

namespace kirro {

void Haptics::select()
{
    if (!enabled) return;
}

void Haptics::tap()
{
    if (!enabled) return;
}

} // namespace kirro
