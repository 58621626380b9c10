// Overloaded{lambda...}: one visitor of a std::variant made of one lambda per
// alternative, so that a missing alternative fails to compile.
#pragma once

namespace portello {

template <class... Ts>
struct TOverloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace portello
