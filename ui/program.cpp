// The program entry.
#include <cstdio>
#include <exception>

#include "ui/main.h"
#include "vcl/Forms.h"

int main() {
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const std::exception& E) {
    // Before the message loop there is no dialog to show it in (no X display, for one).
    std::fprintf(stderr, "magnifier: %s\n", E.what());
    return 1;
  }
  return 0;
}
