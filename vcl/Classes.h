// Basic types of the component library: points, rectangles, properties, events, components
// with ownership.
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/windows.h"

using String = std::string;  // UTF-8 text

struct TPoint {
  LONG X = 0;
  LONG Y = 0;
  TPoint() = default;
  constexpr TPoint(LONG x, LONG y) : X(x), Y(y) {}
  TPoint(const POINT& p) : X(p.x), Y(p.y) {}  // NOLINT: as the library converts
  operator POINT() const { return POINT{X, Y}; }
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  LONG Left = 0;
  LONG Top = 0;
  LONG Right = 0;
  LONG Bottom = 0;
  TRect() = default;
  constexpr TRect(LONG l, LONG t, LONG r, LONG b) : Left(l), Top(t), Right(r), Bottom(b) {}
  TRect(const RECT& r) : Left(r.left), Top(r.top), Right(r.right), Bottom(r.bottom) {}  // NOLINT
  operator RECT() const { return RECT{Left, Top, Right, Bottom}; }
  LONG Width() const { return Right - Left; }
  LONG Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

inline TPoint Point(LONG x, LONG y) { return TPoint(x, y); }
inline TRect Rect(LONG l, LONG t, LONG r, LONG b) { return TRect(l, t, r, b); }

// A published property: reads through Getter (a field or a const member function) and
// writes through Setter (a member function or a field), as `x->Zoom = 3; int z = x->Zoom;`.
template <class C, class T, auto Getter, auto Setter>
class TProperty {
 public:
  explicit TProperty(C* owner) : m_owner(owner) {}
  TProperty(const TProperty&) = delete;

  T get() const {
    if constexpr (std::is_member_object_pointer_v<decltype(Getter)>)
      return m_owner->*Getter;
    else
      return (m_owner->*Getter)();
  }
  operator T() const { return get(); }  // NOLINT: property read
  T operator->() const requires std::is_pointer_v<T> { return get(); }
  TProperty& operator=(const T& value) {
    if constexpr (std::is_member_object_pointer_v<decltype(Setter)>)
      m_owner->*Setter = value;
    else
      (m_owner->*Setter)(value);
    return *this;
  }
  TProperty& operator=(const TProperty& other) { return *this = other.get(); }

 private:
  C* m_owner;
};

// A read-only published property.
template <class C, class T, auto Getter>
class TReadProperty {
 public:
  explicit TReadProperty(C* owner) : m_owner(owner) {}
  TReadProperty(const TReadProperty&) = delete;
  T get() const {
    if constexpr (std::is_member_object_pointer_v<decltype(Getter)>)
      return m_owner->*Getter;
    else
      return (m_owner->*Getter)();
  }
  operator T() const { return get(); }  // NOLINT: property read
  T operator->() const requires std::is_pointer_v<T> { return get(); }

 private:
  C* m_owner;
};

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
  virtual String ClassName() const { return "TObject"; }
};

class TPersistent : public TObject {
 public:
  // Copies another object's content into this one; raises EConvertError where unsupported.
  virtual void Assign(TPersistent* source);
};

// Owner of other components: destroying a component destroys what it owns, in reverse order
// of creation; a destroyed component leaves its owner's list.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return m_owner; }
  int ComponentCount() const { return static_cast<int>(m_components.size()); }
  TComponent* Components(int index) const { return m_components.at(index); }
  String Name;

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  TComponent* FindComponent(const String& name) const;

  // While a stored layout is being read: controls neither realign nor run Resize.
  bool IsLoading() const { return m_loading; }
  void SetLoading(bool loading) { m_loading = loading; }
  bool IsDestroying() const { return m_destroying; }

 protected:
  bool m_destroying = false;
  bool m_loading = false;

 private:
  TComponent* m_owner = nullptr;
  std::vector<TComponent*> m_components;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
class TShiftState {
 public:
  TShiftState() = default;
  TShiftState(std::initializer_list<TShiftStateItem> items) {
    for (auto i : items) m_bits |= 1u << i;
  }
  bool Contains(TShiftStateItem i) const { return (m_bits >> i) & 1u; }
  TShiftState& operator<<(TShiftStateItem i) {
    m_bits |= 1u << i;
    return *this;
  }
  TShiftState& operator>>(TShiftStateItem i) {
    m_bits &= ~(1u << i);
    return *this;
  }
  bool operator==(const TShiftState&) const = default;

 private:
  unsigned m_bits = 0;
};

using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
