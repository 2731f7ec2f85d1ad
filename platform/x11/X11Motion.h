// Whether the pointer has moved since it was last read, as the RECORD extension tells: the
// hint that lets a refresh leave out the pointer's round trip while the pointer rests. The
// server's motion events are recorded only once the pointer has rested for a while, and only
// until the first of them: while it moves, recording every event of a fast mouse would cost
// the server more than one query per refresh. The recorded events come on a connection of
// their own, which is read (without waiting) when the position is asked for; they never wake
// the program.
#pragma once

struct _XDisplay;

namespace platform::x11 {

// What the data connection has brought so far.
struct RecordingNews {
  bool started = false;  // the server records for this connection (and has not ended it)
  bool moved = false;    // a motion event was recorded
};

class X11MotionHint {
 public:
  // Null when the server has no RECORD or the second connection cannot be had. The position
  // is read through `control`: the recording starts on it, in order with the reads.
  static X11MotionHint* create(_XDisplay* control);
  ~X11MotionHint();
  X11MotionHint(const X11MotionHint&) = delete;
  X11MotionHint& operator=(const X11MotionHint&) = delete;

  // The position last read, when it still stands: recorded since that read, no motion since,
  // and not yet the answer too many times in a row (what moves the pointer with no motion
  // event, such as a grab that confines it, is then seen by the next read). False: read it.
  bool stands(int& x, int& y);
  // Whether stands() may answer, without reading anything.
  bool mayStand() const { return m_recording && m_readSince && m_answers < kAnswersPerRead; }
  // A position read from the server; onThisScreen false: the pointer is on another screen.
  void read(bool onThisScreen, int x, int y);
  // Something other than motion may have moved the pointer (the screen changed).
  void forget();

  // Reads in a row that find the pointer where the read before found it, before the
  // recording starts; the read after its start is the one the answers come from.
  static constexpr int kStillReads = 10;
  // Answers in a row from one read.
  static constexpr int kAnswersPerRead = 9;

 private:
  X11MotionHint(_XDisplay* control, _XDisplay* data, unsigned long context);
  void startRecording();
  void stopRecording();
  void drain();

  _XDisplay* m_control;
  _XDisplay* m_data;
  unsigned long m_context;
  bool m_recording = false;
  bool m_readSince = false;  // a read was made after the recording started
  RecordingNews m_news;
  bool m_known = false;
  int m_x = 0, m_y = 0;
  int m_sameReads = 0;
  int m_answers = 0;
};

}  // namespace platform::x11
