// How the C library's allocator hands memory back, set once at the start of a program.
#pragma once

namespace torvane {

// A crawl frees a page's text and its cut fields on many threads, thousands of times a second. By
// default the allocator gives the top of each thread's heap back to the system as soon as 128 KB are
// free there and takes it again for the next page: a system call and fresh zeroed pages every time.
// This keeps up to 8 MB free at the top of a heap before giving it back (and asks for 1 MB more than
// needed when it grows), which is what a few pages in flight per thread take, so memory stays flat
// without that churn. Call it first in main, before any thread starts.
void TuneAllocatorForPages();

}  // namespace torvane
