#pragma once
// The Qt test main (qt_test_main.cpp) runs GoogleTest. A test that re-runs its own executable
// as a helper process registers the flag that selects the helper instead:
//
//   int writerChild(int argc, char** argv);
//   const testsupport::ChildMode child("--writer-child", &writerChild);
//
// The helper runs with the application object made, in place of the tests.

namespace testsupport {

class ChildMode final {
public:
    ChildMode(const char* flag, int (*run)(int argc, char** argv));
};

}  // namespace testsupport
