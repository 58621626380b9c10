// Overloaded{lambda...}: one visitor of a std::variant made of one lambda per
// alternative, so that a missing alternative fails to compile.
#pragma once

namespace portello {

template <class... Ts>
struct TOverloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for the compilers that do not yet deduce an aggregate's
// arguments themselves (clang before 17, which builds the fuzz targets).
template <class... Ts>
TOverloaded(Ts...) -> TOverloaded<Ts...>;

}  // namespace portello
