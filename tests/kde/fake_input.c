/* The test's hands on a headless KWin: the pointer and the keyboard through KWin's fake-input
 * protocol (org_kde_kwin_fake_input). Reads one command a line on standard input and answers
 * "ok" once KWin has handled it (a round trip), or "error":
 *
 *   move X Y     the pointer to (X, Y) in the compositor's layout
 *   click X Y    there, then a left press and release
 *   key CODE     a press and release of the evdev key CODE (28: Enter)
 *
 * KWin offers the protocol to any client only with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener listener = {global, global_remove};

enum { BTN_LEFT = 0x110, PRESSED = 1, RELEASED = 0 };

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "fake_input: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!fake) {
    fprintf(stderr, "fake_input: the compositor offers no fake input\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake, "magnifier tests", "drives the test session");
  char line[256];
  setvbuf(stdout, NULL, _IOLBF, 0);
  while (fgets(line, sizeof line, stdin)) {
    double x = 0, y = 0;
    unsigned code = 0;
    int ok = 1;
    if (sscanf(line, "move %lf %lf", &x, &y) == 2) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x),
                                                      wl_fixed_from_double(y));
    } else if (sscanf(line, "click %lf %lf", &x, &y) == 2) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x),
                                                      wl_fixed_from_double(y));
      org_kde_kwin_fake_input_button(fake, BTN_LEFT, PRESSED);
      org_kde_kwin_fake_input_button(fake, BTN_LEFT, RELEASED);
    } else if (sscanf(line, "key %u", &code) == 1) {
      org_kde_kwin_fake_input_keyboard_key(fake, code, PRESSED);
      org_kde_kwin_fake_input_keyboard_key(fake, code, RELEASED);
    } else {
      ok = 0;
    }
    ok = ok && wl_display_roundtrip(display) >= 0;
    puts(ok ? "ok" : "error");
  }
  wl_display_disconnect(display);
  return 0;
}
