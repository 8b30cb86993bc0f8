// first_paint_probe R G B X Y -- PROGRAM [ARG...]
// Starts PROGRAM and watches one pixel of the screen (X, Y) until it shows the colour R G B
// (each within 3), then prints the milliseconds from the start to that frame, ends PROGRAM by
// its process id and exits. The same probe times every program of a comparison, so what it
// costs weighs on both sides alike. Exits 1 when the colour does not show within 60 s.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

bool near(unsigned long a, int b) {
  return std::abs(static_cast<int>(a) - b) <= 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8 || std::string(argv[6]) != "--") {
    std::fprintf(stderr, "usage: first_paint_probe R G B X Y -- PROGRAM [ARG...]\n");
    return 2;
  }
  const int red = std::atoi(argv[1]), green = std::atoi(argv[2]), blue = std::atoi(argv[3]);
  const int x = std::atoi(argv[4]), y = std::atoi(argv[5]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_paint_probe: no display\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[7], argv + 7);
    _exit(127);
  }
  int found = -1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image != nullptr) {
      unsigned long pixel = XGetPixel(image, 0, 0);
      bool match = near((pixel & image->red_mask) >> 16, red) &&
                   near((pixel & image->green_mask) >> 8, green) &&
                   near(pixel & image->blue_mask, blue);
      XDestroyImage(image);
      if (match) {
        found = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
        break;
      }
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) break;  // ended without showing it
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  XCloseDisplay(display);
  if (found < 0) {
    std::fprintf(stderr, "first_paint_probe: the colour never showed\n");
    return 1;
  }
  std::printf("%d\n", found);
  return 0;
}
