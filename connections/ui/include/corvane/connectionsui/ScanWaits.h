// The waits of the add-drive tries, in one place: the pause after each try
// of a range scan (100 ms) and the wait after a configured station was
// deleted before it is added again (1000 ms). Tests may shorten them.
#pragma once

namespace corvane::connectionsui {

int scanPauseMs();
int deleteWaitMs();
// Sets both; values below 0 count as 0.
void setScanWaits(int pauseMs, int deleteWaitMs);

} // namespace corvane::connectionsui
