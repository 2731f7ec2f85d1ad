// The one table of GDI objects. A handle carries its slot, the slot's generation and the kind
// of object, so that NULL, deleted, reused and wrong-kind handles are all recognised and get
// Windows' failure answer instead of reaching freed memory.
#include <deque>
#include <memory>
#include <variant>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace platform::detail {

RegionObject::RegionObject() { pixman_region32_init(&region); }
RegionObject::~RegionObject() { pixman_region32_fini(&region); }

namespace {

// The kind byte sits inside the handle, so lookup can turn away a handle of another kind before it
// touches the table.
enum class Kind : std::uint8_t { Dc = 0x11, Bitmap = 0x12, Brush = 0x13, Region = 0x14 };

// One slot serves objects of different kinds in turn, and its generation outlives each of them. A
// region leaves value at monostate and uses region instead.
struct Slot {
  std::uint32_t generation = 1;
  bool alive = false;
  bool stock = false;
  Kind kind = Kind::Dc;
  std::variant<std::monostate, DcObject, BitmapObject, BrushObject> value;
  // A pixman region may not be moved once initialised, so it lives on its own.
  std::unique_ptr<RegionObject> region;
};

// Handle value: generation in bits 32..63, kind in bits 24..31, slot index + 1 below. Every
// GDI handle is therefore above 2^32 and never equals a window, cursor or monitor handle.
constexpr std::uint64_t kIndexMask = 0xFFFFFF;

struct Table {
  std::deque<Slot> slots;  // a deque keeps records in place while the table grows
  std::vector<std::uint32_t> freeSlots;
  // Objects that count towards GetGuiResources: takeSlot adds each new one and makeStock takes the
  // stock ones off again.
  int live = 0;
  HBRUSH stockBrushes[3]{};
  HBITMAP defaultBitmap = nullptr;
  // The single pixel of the stock bitmap. It lives in the table, which is never freed, so the
  // bitmap's row pointer stays valid.
  std::uint32_t defaultPixel = 0;
};

Table& table() {
  // Never destroyed: objects may outlive static destruction order.
  static Table* t = new Table;
  return *t;
}

// Slot 0 at generation 1 holding a bitmap gives 0x112000001. Adding 1 to the index keeps the low
// 24 bits from being zero for the first slot.
void* encode(std::uint32_t index, const Slot& s) {
  std::uint64_t v = static_cast<std::uint64_t>(s.generation) << 32 |
                    static_cast<std::uint64_t>(s.kind) << 24 | (index + 1);
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v));
}

Slot* lookup(const void* handle, Kind kind) {
  auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
  if (v >> 32 == 0 || (v >> 24 & 0xFF) != static_cast<std::uint64_t>(kind)) return nullptr;
  // An index field of 0 wraps round to a huge number here; the test below rejects it before the
  // slot is read.
  std::uint64_t index = (v & kIndexMask) - 1;
  Table& t = table();
  if ((v & kIndexMask) == 0 || index >= t.slots.size()) return nullptr;
  Slot& s = t.slots[index];
  // The generation catches a handle kept after deletion: it still says 1 while the reused slot
  // says 2.
  if (!s.alive || s.kind != kind || s.generation != static_cast<std::uint32_t>(v >> 32)) {
    return nullptr;
  }
  return &s;
}

// The handle's own kind byte lets at most one of the four lookups succeed.
Slot* lookupAny(const void* handle) {
  for (Kind k : {Kind::Dc, Kind::Bitmap, Kind::Brush, Kind::Region}) {
    if (Slot* s = lookup(handle, k)) return s;
  }
  return nullptr;
}

// Reuses the most recently freed slot before growing the table. The generation is left as
// releaseObject set it, and the caller must fill in the record before the handle is given out.
std::uint32_t takeSlot(Kind kind) {
  Table& t = table();
  std::uint32_t index;
  if (!t.freeSlots.empty()) {
    index = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    index = static_cast<std::uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  Slot& s = t.slots[index];
  s.alive = true;
  s.stock = false;
  s.kind = kind;
  ++t.live;
  return index;
}

template <typename T>
void* insert(Kind kind, T&& value) {
  std::uint32_t index = takeSlot(kind);
  Slot& s = table().slots[index];
  s.value = std::forward<T>(value);
  return encode(index, s);
}

// Expects a handle just created, as the slot is used without a null test. From here on
// releaseObject ignores the object.
void* makeStock(void* handle) {
  Slot* s = lookupAny(handle);
  s->stock = true;
  --table().live;
  return handle;
}

void ensureStock() {
  Table& t = table();
  // The default bitmap is created last, so its presence means that the brushes exist too.
  if (t.defaultBitmap) return;
  const COLORREF colors[3] = {RGB(255, 255, 255), RGB(0, 0, 0), 0};
  for (int i = 0; i < 3; ++i) {
    // The third brush is the hollow one, returned for NULL_BRUSH.
    t.stockBrushes[i] = static_cast<HBRUSH>(makeStock(newBrush({colors[i], i == 2})));
  }
  // owner stays null and memory stays empty, because the pixel belongs to the table and not to a
  // backend.
  BitmapObject b;
  b.width = b.height = 1;
  b.top = reinterpret_cast<std::uint8_t*>(&t.defaultPixel);
  b.stride = 4;
  t.defaultBitmap = static_cast<HBITMAP>(makeStock(newBitmap(std::move(b))));
}

}  // namespace

HDC newDc(const DcObject& dc) { return static_cast<HDC>(insert(Kind::Dc, dc)); }
HBITMAP newBitmap(BitmapObject&& bitmap) {
  return static_cast<HBITMAP>(insert(Kind::Bitmap, std::move(bitmap)));
}
HBRUSH newBrush(const BrushObject& brush) {
  return static_cast<HBRUSH>(insert(Kind::Brush, brush));
}
// The slot owns the region; out only borrows it and is valid until releaseObject is called on the
// handle.
HRGN newRegion(RegionObject*& out) {
  std::uint32_t index = takeSlot(Kind::Region);
  Slot& s = table().slots[index];
  s.value = std::monostate{};
  s.region = std::make_unique<RegionObject>();
  out = s.region.get();
  return static_cast<HRGN>(encode(index, s));
}

DcObject* findDc(HDC hdc) {
  Slot* s = lookup(hdc, Kind::Dc);
  return s ? std::get_if<DcObject>(&s->value) : nullptr;
}
BitmapObject* findBitmap(HBITMAP bitmap) {
  Slot* s = lookup(bitmap, Kind::Bitmap);
  return s ? std::get_if<BitmapObject>(&s->value) : nullptr;
}
BrushObject* findBrush(HBRUSH brush) {
  Slot* s = lookup(brush, Kind::Brush);
  return s ? std::get_if<BrushObject>(&s->value) : nullptr;
}
RegionObject* findRegion(HRGN rgn) {
  Slot* s = lookup(rgn, Kind::Region);
  return s ? s->region.get() : nullptr;
}

DWORD objectType(HGDIOBJ obj) {
  Slot* s = lookupAny(obj);
  if (!s) return 0;
  switch (s->kind) {
    case Kind::Dc:
      // Display and window DCs both answer OBJ_DC.
      return std::get<DcObject>(s->value).kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Bitmap:
      return OBJ_BITMAP;
    case Kind::Brush:
      return OBJ_BRUSH;
    case Kind::Region:
      return OBJ_REGION;
  }
  return 0;
}

bool isStockObject(HGDIOBJ obj) {
  Slot* s = lookupAny(obj);
  return s && s->stock;
}

void releaseObject(HGDIOBJ obj) {
  Slot* s = lookupAny(obj);
  // A second release of the same handle finds nothing and stops here, so a slot can't enter the
  // free list twice.
  if (!s || s->stock) return;
  Table& t = table();
  s->value = std::monostate{};
  s->region.reset();
  s->alive = false;
  // Every copy of the old handle stops matching from this point, even before the slot is reused.
  ++s->generation;
  if (s->generation == 0) s->generation = 1;  // 0 would make the handle look like a small value
  auto index = static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(obj) & kIndexMask) - 1);
  t.freeSlots.push_back(index);
  --t.live;
}

HBITMAP stockBitmap() {
  ensureStock();
  return table().defaultBitmap;
}

int liveObjectCount() { return table().live; }

// visit must not create GDI objects: a slot added to the deque would invalidate the iterator of
// this loop.
void forEachBitmapRecord(void (*visit)(BitmapObject&, void*), void* context) {
  for (Slot& s : table().slots) {
    if (!s.alive || s.kind != Kind::Bitmap) continue;
    visit(std::get<BitmapObject>(s.value), context);
  }
}

}  // namespace platform::detail

using namespace platform::detail;

HGDIOBJ GetStockObject(int index) {
  ensureStock();
  switch (index) {
    case WHITE_BRUSH:
      return table().stockBrushes[0];
    case BLACK_BRUSH:
      return table().stockBrushes[1];
    case NULL_BRUSH:
      return table().stockBrushes[2];
    default:
      return nullptr;
  }
}

DWORD GetObjectType(HGDIOBJ obj) {
  DWORD type = objectType(obj);
  if (type == 0) SetLastError(ERROR_INVALID_HANDLE);
  return type;
}

// The pseudo handle -1, as on Windows. Its kind byte would be 0xFF, so it can't be taken for a GDI
// object.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

DWORD GetGuiResources(HANDLE process, DWORD flags) {
  if (process != GetCurrentProcess() || flags != GR_GDIOBJECTS) return 0;
  return static_cast<DWORD>(liveObjectCount());
}

namespace {
// Each thread has its own last error, as on Windows.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }
