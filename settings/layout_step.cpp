#include "settings/layout_step.h"

#include <cassert>
#include <cstring>

#include "util/text_copy.h"

namespace settings {

namespace {

void ApplyWay(const Way& w, std::span<uint8_t> out, std::span<const uint8_t> in) {
  switch (w.fill) {
    case Fill::Zero:
      return;
    case Fill::Carry:
      // Input and output are distinct buffers; memmove only guards a careless caller.
      std::memmove(out.data(), in.data() + w.src, out.size());
      return;
    case Fill::Text:
      util::CopyField(out, in.subspan(w.src, w.srcLen));
      return;
    case Fill::Value:
      for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(w.value >> (8 * i));
      return;
    case Fill::String:
      util::WriteField(out, w.text);
      return;
    case Fill::Special:
      assert(w.fn != nullptr);
      w.fn(in.subspan(w.src, w.srcLen), out);
      return;
  }
}

}  // namespace

void ApplyStep(const LayoutStep& step, Direction dir, std::span<uint8_t> out, std::span<const uint8_t> in) {
  const bool up = dir == Direction::Up;
  assert(out.size() == (up ? step.newerSize : step.olderSize));
  assert(in.size() == (up ? step.olderSize : step.newerSize));
  assert(CheckStep(step).ok);
  std::memset(out.data(), 0, out.size());
  for (const StepItem& it : step.items) {
    const Extent& e = up ? it.newer : it.older;
    if (e.len == 0)
      continue;
    ApplyWay(up ? it.up : it.down, out.subspan(e.off, e.len), in);
  }
}

int UpgradeWith(const LayoutStep& step, uint8_t* newer, const uint8_t* older) {
  ApplyStep(step, Direction::Up, std::span<uint8_t>(newer, step.newerSize),
            std::span<const uint8_t>(older, step.olderSize));
  return 1;
}

int DowngradeWith(const LayoutStep& step, const uint8_t* newer, uint8_t* older) {
  ApplyStep(step, Direction::Down, std::span<uint8_t>(older, step.olderSize),
            std::span<const uint8_t>(newer, step.newerSize));
  return 1;
}

}  // namespace settings
