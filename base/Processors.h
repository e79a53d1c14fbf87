#pragma once
namespace halvorix {

// How many processors this process may run on (its affinity mask); 1 when
// the system cannot say.
unsigned ProcessorsAllowed();

}  // namespace halvorix
