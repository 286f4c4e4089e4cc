// What the archive open in the window can take: checked by every road that adds to it (the
// REZ model's edits, the ZIP/7z rewrites, a drop, a hand-over) before anything is read or added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/pack/packer.h"

namespace rez {
class RezFile;
}

namespace rezui {

// The format the model's archive is written in, which its additions are walked for.
rez::PackFormat addition_format(const rez::RezFile& model);
// Whether what one walk of items found (plan_addition for model's format, from the
// destination's depth) can join model: false with the cause when a file cannot be read now
// (held shut by another program, no permission: the content is read only when the archive is
// written), or the format cannot hold them (a REZ: a file of 4 GiB or more, or more data than
// it holds in all; a ZIP or 7z: more entries or bytes than it holds, or more than its edit
// reads whole into memory). A road walks its items once, off the interface thread, and adds
// from that walk. Any thread.
bool walked_addition_fits(const rez::RezFile& model, const rez::PackPlan& plan, std::wstring& err);
// The same for several walked items joining one after another: each is checked against
// what the archive holds with the items taken before it. Reads the model (and, for a ZIP
// or 7z, its file) once, when made; any thread while no edit can change the model.
class AdditionLimits {
public:
    // freed: the bytes of an entry the items replace.
    explicit AdditionLimits(const rez::RezFile& model, uint64_t freed = 0);
    // Whether plan fits beside what is held and was taken; true takes it.
    bool take(const rez::PackPlan& plan, std::wstring& err);

private:
    rez::PackFormat format_;
    rez::HeldContent held_;
    bool encrypt_ = false;
};
// walked_addition_fits for the archive open in the window: true after telling the cause.
bool refuse_walked_over_limits(const std::wstring& what, const rez::PackPlan& plan);
// Logs and shows why what was not added.
void tell_addition_refused(const std::wstring& what, const std::wstring& err);

}  // namespace rezui
