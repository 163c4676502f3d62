#pragma once
// The one rule for "this host is this machine", used wherever a secret may
// travel in the clear or a request is answered only from here.
#include <string_view>

namespace wexhollow {

// 127.0.0.0/8 in dotted-quad form, ::1 (bare or in brackets), or localhost in
// any letter case. Every other spelling (127.0.0.1.example, localhost.,
// 0x7f.1, ::ffff:127.0.0.1) is refused: refusing is the safe side, and
// 127.0.0.1 or localhost can always be written instead.
bool is_loopback_host(std::string_view host);

}  // namespace wexhollow
