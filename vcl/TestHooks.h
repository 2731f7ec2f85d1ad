// The component layer's test hooks: failures of the system that tests cannot bring about
// otherwise. Not for the program.
#pragma once

namespace vcl {

// Every timer enabled from now on fails as when the system has none left.
void SetTimersUnavailableForTest(bool unavailable);
// The next opens of the clipboard fail as when another program holds it open.
void SetClipboardOpenFailsForTest(bool fails);

}  // namespace vcl
