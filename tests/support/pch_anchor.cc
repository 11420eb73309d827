// The program whose build makes the test programs' shared precompiled header
// (tests/CMakeLists.txt); it runs no test and is never run.
int main() { return 0; }
