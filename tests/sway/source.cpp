// A monitor's stream as a desktop's portal would share it, for the stand-in portal of the sway
// tests: a PipeWire video source of WIDTH x HEIGHT BGRx pictures of the test pattern (pixel
// (x, y) is (x << 12 | y) & 0xFFFFFF), ten a second. Prints its node's id once PipeWire has
// given it one, then runs until standard input closes.
//
//   sway_source WIDTH HEIGHT
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Handed to each stream callback as its user data. The callbacks run on the loop's thread, so main
// and the ticker take the loop's lock before they touch the stream. The size is set before the
// stream exists and does not change afterwards.
struct Source {
  pw_thread_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  int width = 0;
  int height = 0;
  bool announced = false;
};

void fill(Source& s) {
  pw_buffer* b = pw_stream_dequeue_buffer(s.stream);
  // No buffer is free at the moment, so this cycle goes without a picture.
  if (!b) return;
  spa_data& d = b->buffer->datas[0];
  const int stride = 4 * s.width;
  if (d.data && d.maxsize >= static_cast<std::uint32_t>(stride * s.height)) {
    for (int y = 0; y < s.height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(d.data) + y * stride);
      // For example, (1, 2) gives 0x001002, which is red 0x00, green 0x10 and blue 0x02; on a
      // little-endian machine the bytes lie in memory as BGRx.
      for (int x = 0; x < s.width; ++x)
        row[x] = (static_cast<std::uint32_t>(x & 0xFFF) << 12 | (y & 0xFFF)) & 0xFFFFFF;
    }
    d.chunk->offset = 0;
    d.chunk->stride = stride;
    d.chunk->size = static_cast<std::uint32_t>(stride * s.height);
  }
  // Queued even when it was too small to fill, or the pool would lose a buffer each time.
  pw_stream_queue_buffer(s.stream, b);
}

void stateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
  auto* s = static_cast<Source*>(data);
  // The node has its id from the paused state on. The stream can pause and resume many times, and
  // the flag keeps the id to one line.
  if (!s->announced && state >= PW_STREAM_STATE_PAUSED) {
    s->announced = true;
    std::printf("%u\n", pw_stream_get_node_id(s->stream));
    // Standard output into a pipe is block-buffered, so without the flush the reader would not get
    // the id.
    std::fflush(stdout);
  }
}

void paramChanged(void* data, std::uint32_t id, const spa_pod* param) {
  auto* s = static_cast<Source*>(data);
  // A null param means the format was cleared, which leaves no buffers to describe.
  if (id != SPA_PARAM_Format || !param) return;
  std::uint8_t storage[256];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, storage, sizeof storage);
  spa_pod_frame f;
  spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
  // For 800 x 600 this asks for a stride of 3200 and a size of 1920000 bytes, the same figures
  // that fill() checks and writes.
  spa_pod_builder_add(&b, SPA_PARAM_BUFFERS_buffers, SPA_POD_Int(4), SPA_PARAM_BUFFERS_blocks,
                      SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(4 * s->width * s->height),
                      SPA_PARAM_BUFFERS_stride, SPA_POD_Int(4 * s->width),
                      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd), 0);
  const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f))};
  pw_stream_update_params(s->stream, params, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sway_source WIDTH HEIGHT\n");
    return 2;
  }
  Source s;
  s.width = std::atoi(argv[1]);
  s.height = std::atoi(argv[2]);
  pw_init(nullptr, nullptr);
  s.loop = pw_thread_loop_new("sway-source", nullptr);
  // Held until the stream is connected, so the loop's thread runs no callback while s.stream is
  // still unset.
  pw_thread_loop_lock(s.loop);
  pw_thread_loop_start(s.loop);
  static pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = stateChanged;
  events.param_changed = paramChanged;
  events.process = [](void* data) { fill(*static_cast<Source*>(data)); };
  s.stream = pw_stream_new_simple(
      pw_thread_loop_get_loop(s.loop), "magnifier-test-monitor",
      pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", nullptr),
      &events, &s);
  std::uint8_t storage[512];
  spa_pod_builder b{};
  spa_pod_builder_init(&b, storage, sizeof storage);
  spa_video_info_raw raw{};
  raw.format = SPA_VIDEO_FORMAT_BGRx;
  raw.size =
      spa_rectangle{static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height)};
  raw.framerate = spa_fraction{10, 1};
  const spa_pod* params[1] = {spa_format_video_raw_build(&b, SPA_PARAM_EnumFormat, &raw)};
  pw_stream_connect(
      s.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  pw_thread_loop_unlock(s.loop);
  // The stream drives its graph: each trigger runs a cycle, which asks for a picture.
  std::thread ticker([&s] {
    for (;;) {
      pw_thread_loop_lock(s.loop);
      // Triggers are sent only while a consumer has the stream running.
      if (pw_stream_get_state(s.stream, nullptr) == PW_STREAM_STATE_STREAMING)
        pw_stream_trigger_process(s.stream);
      pw_thread_loop_unlock(s.loop);
      // Sleeps outside the lock so that the loop's thread can work; 100 ms matches the offered
      // rate of 10/1.
      usleep(100000);
    }
  });
  ticker.detach();
  char c;
  // Input is thrown away; only end of file or an error ends the program, and the detached ticker
  // with it.
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
