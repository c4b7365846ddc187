// The root of the objects that raise events: an event handler receives the
// raiser as its Sender.
#pragma once

class TObject {
public:
  virtual ~TObject() = default;
};
