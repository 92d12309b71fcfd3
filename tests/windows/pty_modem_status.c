/* Gives a pseudo-terminal the modem status of a serial device whose lines
 * stand still (DTR and RTS up), for wine loaded with it (LD_PRELOAD): wine
 * ends a wait for received characters when the device cannot tell its
 * modem lines, which a pty cannot. Only that request, only when the device
 * refuses it; everything else goes to the system as it is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/ioctl.h>

int ioctl(int fd, unsigned long request, ...) {
  static int (*system_ioctl)(int, unsigned long, ...);
  if (system_ioctl == NULL)
    system_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  const int result = system_ioctl(fd, request, arg);
  if (result < 0 && errno == ENOTTY && request == TIOCMGET && arg != NULL) {
    *(int*)arg = TIOCM_DTR | TIOCM_RTS;
    return 0;
  }
  return result;
}
