// The root of the engine's components: the Version property that every
// component shows, and the abstract progress meter link that components can
// show percentages on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Object.h"

class TAbBaseComponent : public TObject {
public:
  TAbBaseComponent() = default;
  ~TAbBaseComponent() override = default;
  TAbBaseComponent(const TAbBaseComponent&) = delete;
  TAbBaseComponent& operator=(const TAbBaseComponent&) = delete;

  // Always "3.05"; writing it changes nothing.
  std::string GetVersion() const;
  void SetVersion(const std::string& value);
};

// Something that shows a percentage (a progress bar, a label); linked to a
// component, which drives it.
class TAbBaseMeterLink : public TAbBaseComponent {
public:
  virtual void DoProgress(uint8_t progress) = 0;
  virtual void Reset() = 0;
};
