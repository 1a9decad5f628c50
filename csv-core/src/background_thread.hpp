#pragma once

namespace csv_core::detail {

// How much lower than the thread that started it background work runs (a nice increment).
// Indexing and jobs then give way at once to the caller's thread, so a window's main thread
// keeps its frames while every core is busy with a sort; on an idle machine they lose nothing.
inline constexpr int kBackgroundNiceIncrement = 10;

// Names the calling thread and moves it to background priority. Threads it starts inherit the
// priority. Best effort: a refusal from the system leaves the thread as it was.
void enter_background(const char* name) noexcept;

}  // namespace csv_core::detail
