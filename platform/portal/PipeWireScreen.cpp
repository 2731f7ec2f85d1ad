// PipeWire's side of the screen source: format negotiation (32-bit RGB layouts in memory
// buffers, no GPU buffers), the latest buffer of each stream held until a newer one arrives
// (so a capture reads the compositor's pixels without a copy of the whole monitor), and the
// cursor metadata of every buffer.
#include "platform/portal/PipeWireScreen.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/OutsideText.h"
#include "platform/portal/CursorMeta.h"

namespace platform::portal {

namespace {

// Connects to PipeWire, opens an input stream for each announced monitor and keeps what they
// deliver ready for readers on another thread. The constructor offers the formats, formatChanged
// takes the agreed one and asks for buffers and metadata, and process drains the queue into the
// stream's StreamBuffers and the owner's shared counters and cursor shape. streamChanged then
// rebuilds the list of frames and, for structural changes, calls the handler. Callbacks run on the
// loop's thread under its lock, which setup, teardown and readers take too. Once m_ended is set it
// stays set, so sharing again takes a new object.
constexpr std::size_t cursorMetaSize(std::size_t w, std::size_t h) {
  return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + w * h * 4;
}

struct Layouts {
  spa_video_format format;
  PixelLayout layout;
};
// Both the offer in buildEnumFormat and the check in layoutOf go by this table, so a format added
// here is offered and accepted together.
constexpr Layouts kLayouts[] = {
    {SPA_VIDEO_FORMAT_BGRx, PixelLayout::BGRx}, {SPA_VIDEO_FORMAT_BGRA, PixelLayout::BGRA},
    {SPA_VIDEO_FORMAT_RGBx, PixelLayout::RGBx}, {SPA_VIDEO_FORMAT_RGBA, PixelLayout::RGBA},
    {SPA_VIDEO_FORMAT_xRGB, PixelLayout::xRGB}, {SPA_VIDEO_FORMAT_ARGB, PixelLayout::ARGB},
    {SPA_VIDEO_FORMAT_xBGR, PixelLayout::xBGR}, {SPA_VIDEO_FORMAT_ABGR, PixelLayout::ABGR},
};

bool layoutOf(std::uint32_t format, PixelLayout& layout) {
  for (const Layouts& l : kLayouts)
    if (l.format == format) {
      layout = l.layout;
      return true;
    }
  return false;
}

// The returned pod lies in the builder's storage, so it is usable only as long as that storage
// lives.
const spa_pod* buildEnumFormat(spa_pod_builder& b) {
  spa_pod_frame object, choice;
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
  spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
  spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
  spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
  spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
  spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);  // the preferred one
  // The first value of an Enum choice is its default and the alternatives follow, which is why
  // BGRx is listed twice.
  for (const Layouts& l : kLayouts) spa_pod_builder_id(&b, l.format);
  spa_pod_builder_pop(&b, &choice);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
  // A Range choice is read by position: default, minimum, maximum.
  spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
  spa_pod_builder_rectangle(&b, 1920, 1080);
  spa_pod_builder_rectangle(&b, 1, 1);
  spa_pod_builder_rectangle(&b, 16384, 16384);
  spa_pod_builder_pop(&b, &choice);
  spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
  spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
  spa_pod_builder_fraction(&b, 30, 1);
  // A minimum of 0/1 admits streams with a variable frame rate.
  spa_pod_builder_fraction(&b, 0, 1);
  spa_pod_builder_fraction(&b, 240, 1);
  spa_pod_builder_pop(&b, &choice);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

const spa_pod* buildBuffers(spa_pod_builder& b) {
  spa_pod_frame object;
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
  spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
  // The value is a bit mask of data types; leaving out DmaBuf is what keeps GPU buffers away.
  spa_pod_builder_int(&b, 1 << SPA_DATA_MemFd | 1 << SPA_DATA_MemPtr);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// Equal bounds give a plain integer, a fixed size; otherwise the size is a range with `size` as
// its default.
const spa_pod* buildMeta(spa_pod_builder& b, spa_meta_type type, std::size_t size,
                         std::size_t minSize, std::size_t maxSize) {
  spa_pod_frame object, choice;
  spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
  spa_pod_builder_prop(&b, SPA_PARAM_META_type, 0);
  spa_pod_builder_id(&b, type);
  spa_pod_builder_prop(&b, SPA_PARAM_META_size, 0);
  if (minSize == maxSize) {
    spa_pod_builder_int(&b, static_cast<std::int32_t>(size));
  } else {
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_int(&b, static_cast<std::int32_t>(size));
    spa_pod_builder_int(&b, static_cast<std::int32_t>(minSize));
    spa_pod_builder_int(&b, static_cast<std::int32_t>(maxSize));
    spa_pod_builder_pop(&b, &choice);
  }
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

void note(const char* line) { std::fprintf(stderr, "magnifier: %s\n", line); }

}  // namespace

// PipeWire keeps pointers to both members, so they must stay at one address until the hook is
// removed.
struct PipeWireScreen::CoreHook {
  spa_hook hook{};
  pw_core_events events{};
};

// Its address is the callbacks' data pointer, and PipeWire links to its hook and events. It
// therefore lives behind a unique_ptr, which lets m_streams grow without moving it.
struct PipeWireScreen::Stream {
  PipeWireScreen* owner = nullptr;
  AnnouncedStream announced;
  pw_stream* stream = nullptr;
  spa_hook hook{};
  pw_stream_events events{};
  bool haveFormat = false;
  PixelLayout layout = PixelLayout::BGRx;
  int width = 0;
  int height = 0;
  StreamBuffers buffers;
  // The owner's m_stamp at this stream's last pointer change; 0 before any.
  std::uint64_t cursorStamp = 0;
  bool streamed = false;

  // The position stays as announced and only the size follows the format: a monitor announced as
  // 1280x720 at (1920, 0) whose stream agrees on 2560x1440 is reported as 2560x1440 at (1920, 0).
  RootRect place() const {
    RootRect r = announced.place;
    if (haveFormat) r.width = width, r.height = height;
    return r;
  }

  void formatChanged(const spa_pod* param) {
    // A null param means the format was cleared; the last agreed one is kept.
    if (!param) return;
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
      return;
    spa_video_info_raw raw{};
    if (spa_format_video_raw_parse(param, &raw) < 0 || !layoutOf(raw.format, layout)) return;
    // The held picture has the old format's size and layout, so its buffer goes back before the
    // new values apply.
    releaseHeld();
    haveFormat = true;
    width = static_cast<int>(raw.size.width);
    height = static_cast<int>(raw.size.height);

    std::uint8_t storage[1024];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, storage, sizeof storage);
    const spa_pod* params[3];
    params[0] = buildBuffers(b);
    params[1] = buildMeta(b, SPA_META_Header, sizeof(spa_meta_header), sizeof(spa_meta_header),
                          sizeof(spa_meta_header));
    // The default has room for a 64x64 bitmap, 16384 bytes of pixels after the two headers. The
    // upper bound of 1024x1024 matches the largest bitmap takeBitmap accepts.
    params[2] = buildMeta(b, SPA_META_Cursor, cursorMetaSize(64, 64), cursorMetaSize(1, 1),
                          cursorMetaSize(1024, 1024));
    pw_stream_update_params(stream, params, 3);
    // Also drops the released picture from m_frames before a reader can get the lock.
    owner->streamChanged(true);
  }

  // Afterwards m_frames may still view the returned buffer, so callers that leave the streams
  // running must go on to streamChanged before the lock is let go.
  void releaseHeld() {
    if (void* b = buffers.held.release())
      pw_stream_queue_buffer(stream, static_cast<pw_buffer*>(b));
  }

  // Every buffer waiting: the newest picture is held; the pointer is taken from each one
  // that counts, also from those that carry no picture.
  void process() {
    bool newPicture = false;
    while (pw_buffer* b = pw_stream_dequeue_buffer(stream)) {
      StreamBuffers::Taken t =
          buffers.take(b, *b->buffer, haveFormat ? width : 0, height, layout, place());
      if (t.counted) ++owner->m_bufferCount;
      if (t.pointer) {
        // One counter serves all streams, so stamps compare across monitors: if one stream reports
        // a change and then another, they get 1 and 2, and the second is the later.
        cursorStamp = ++owner->m_stamp;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        owner->m_pointerArrival = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
        // Serials grow in the whole process: the newest shape of any stream wins.
        if (buffers.cursor.image().serial > owner->m_cursorImage.serial)
          owner->m_cursorImage = buffers.cursor.image();
      }
      newPicture = newPicture || t.picture;
      if (t.giveBack) pw_stream_queue_buffer(stream, static_cast<pw_buffer*>(t.giveBack));
    }
    if (!newPicture) return;
    // Counted once per call, however many pictures were waiting: three good buffers with pictures
    // add 3 to m_bufferCount but 1 here.
    ++owner->m_frameCount;
    owner->streamChanged(false);
  }

  void stateChanged(pw_stream_state state, const char* error) {
    if (state == PW_STREAM_STATE_STREAMING) streamed = true;
    // Once it streamed, a stream falls back to paused when the compositor's node went away.
    bool fellBack =
        streamed && (state == PW_STREAM_STATE_UNCONNECTED || state == PW_STREAM_STATE_PAUSED);
    // Unconnected and paused are also normal states on the way to the first streaming, so they
    // count as an end only after it.
    if (state == PW_STREAM_STATE_ERROR || fellBack) {
      // Said once, by whoever says that sharing ended, not by each stream.
      if (error && owner->m_endReason.empty()) owner->m_endReason = error;
      releaseHeld();
      owner->m_ended = true;
      owner->streamChanged(true);
    }
  }
};

PipeWireScreen::PipeWireScreen(int fd, const std::vector<AnnouncedStream>& streams,
                               std::function<void()> changed)
    : m_changed(std::move(changed)) {
  pw_init(nullptr, nullptr);
  m_loop = pw_thread_loop_new("magnifier-screen", nullptr);
  if (!m_loop) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot start PipeWire's loop");
  }
  m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
  if (!m_context || pw_thread_loop_start(m_loop) < 0) {
    if (fd >= 0) close(fd);
    if (m_context) pw_context_destroy(m_context);
    pw_thread_loop_destroy(m_loop);
    throw std::runtime_error("cannot start PipeWire's loop");
  }
  // The loop's thread already runs, so PipeWire calls need the lock from here on. Holding it to
  // the end also keeps callbacks from seeing a half-filled m_streams.
  pw_thread_loop_lock(m_loop);
  m_core = fd >= 0 ? pw_context_connect_fd(m_context, fd, nullptr, 0)
                   : pw_context_connect(m_context, nullptr, 0);
  // pw_context_connect_fd owns the descriptor and closes it on error too, so it is not closed here
  // as in the failures above.
  if (!m_core) {
    pw_thread_loop_unlock(m_loop);
    // Stopping joins the loop's thread, which may need the lock to finish, so the lock is released
    // first.
    pw_thread_loop_stop(m_loop);
    pw_context_destroy(m_context);
    pw_thread_loop_destroy(m_loop);
    throw std::runtime_error("cannot connect to PipeWire");
  }
  m_coreHook = std::make_unique<CoreHook>();
  m_coreHook->events.version = PW_VERSION_CORE_EVENTS;
  m_coreHook->events.error = [](void* data, std::uint32_t id, int, int, const char* message) {
    // Errors on other ids concern single objects; only one on the core itself means that the
    // connection is gone.
    if (id != PW_ID_CORE) return;
    auto* self = static_cast<PipeWireScreen*>(data);
    self->m_endReason = std::string("PipeWire: ") + (message ? message : "connection lost");
    self->connectionLost();
  };
  pw_core_add_listener(m_core, &m_coreHook->hook, &m_coreHook->events, this);

  for (const AnnouncedStream& one : streams) {
    auto s = std::make_unique<Stream>();
    s->owner = this;
    s->announced = one;
    s->stream = pw_stream_new(m_core, "magnifier monitor",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    // A monitor whose stream cannot be made is left out, and the others go on.
    if (!s->stream) continue;
    s->events.version = PW_VERSION_STREAM_EVENTS;
    s->events.state_changed = [](void* data, pw_stream_state, pw_stream_state state,
                                 const char* error) {
      static_cast<Stream*>(data)->stateChanged(state, error);
    };
    s->events.param_changed = [](void* data, std::uint32_t id, const spa_pod* param) {
      if (id == SPA_PARAM_Format) static_cast<Stream*>(data)->formatChanged(param);
    };
    s->events.process = [](void* data) { static_cast<Stream*>(data)->process(); };
    pw_stream_add_listener(s->stream, &s->hook, &s->events, s.get());
    std::uint8_t storage[1024];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, storage, sizeof storage);
    const spa_pod* params[1] = {buildEnumFormat(b)};
    // Mapping the buffers makes their memory readable through plain pointers. Without the realtime
    // flag, process runs on the loop's thread, so the loop's lock covers it.
    auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    if (pw_stream_connect(s->stream, PW_DIRECTION_INPUT, one.node, flags, params, 1) < 0) {
      note("cannot connect to a monitor's screen stream");
      pw_stream_destroy(s->stream);
      continue;
    }
    m_streams.push_back(std::move(s));
  }
  // With no stream left the object starts out as ended instead of throwing.
  if (m_streams.empty()) m_ended = true;
  pw_thread_loop_unlock(m_loop);
}

PipeWireScreen::~PipeWireScreen() {
  pw_thread_loop_lock(m_loop);
  for (auto& s : m_streams) {
    s->releaseHeld();
    // Removed before the stream is destroyed, so that the state change this causes cannot reach
    // stateChanged and call the owner's handler during teardown.
    spa_hook_remove(&s->hook);
    pw_stream_destroy(s->stream);
  }
  m_streams.clear();
  spa_hook_remove(&m_coreHook->hook);
  pw_core_disconnect(m_core);
  pw_thread_loop_unlock(m_loop);
  // The thread is stopped before the context and the loop it works on are destroyed.
  pw_thread_loop_stop(m_loop);
  pw_context_destroy(m_context);
  pw_thread_loop_destroy(m_loop);
}

void PipeWireScreen::lock() { pw_thread_loop_lock(m_loop); }
void PipeWireScreen::unlock() { pw_thread_loop_unlock(m_loop); }

// Needs the loop's lock. The views point into held buffers, so the list is rebuilt whenever a held
// buffer changes. The handler runs under the lock too and must not wait for a thread that wants
// it.
void PipeWireScreen::streamChanged(bool structural) {
  m_frames.clear();
  for (const auto& s : m_streams)
    if (const FrameView* f = s->buffers.held.frame()) m_frames.push_back(*f);
  if (structural && m_changed) m_changed();
}

void PipeWireScreen::connectionLost() {
  for (auto& s : m_streams) s->releaseHeld();
  m_ended = true;
  streamChanged(true);
}

std::vector<MonitorDesc> PipeWireScreen::monitors() const {
  std::vector<MonitorDesc> out;
  for (const auto& s : m_streams) {
    MonitorDesc m;
    m.name = "stream " + std::to_string(s->announced.node);
    m.area = m.work = s->place();
    // The first monitor put out is the primary one; a stream without a size is skipped and does
    // not take that role.
    m.primary = out.empty();
    if (m.area.width > 0 && m.area.height > 0) out.push_back(m);
  }
  return out;
}

bool PipeWireScreen::pointerAway() const {
  bool seen = false;
  for (const auto& s : m_streams) {
    if (s->buffers.cursor.seen() == CursorTracker::Seen::OnMonitor) return false;
    seen = seen || s->buffers.cursor.seen() == CursorTracker::Seen::Away;
  }
  return seen;
}

// Callers hold the lock: m_reports is scratch space shared by all calls, and its entries point at
// the live trackers.
bool PipeWireScreen::pointer(int& x, int& y) const {
  m_reports.clear();  // keeps its capacity: no allocation per tick
  for (const auto& s : m_streams)
    m_reports.push_back({&s->buffers.cursor, s->place(), s->cursorStamp});
  return pointerOnDesktop(m_reports, x, y);
}

}  // namespace platform::portal
