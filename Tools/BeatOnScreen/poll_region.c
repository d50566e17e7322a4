/* Polls the mean brightness of a rectangle of the X screen about once a millisecond and prints a line whenever it
   changes: the monotonic times of the poll before and of the poll that saw the change, and the new mean (0..255).
   The picture under Xvfb lands in the screen's memory when the program presents it, so these times are when a
   frame was shown. Ends on SIGTERM or SIGINT.
     poll_region X Y WIDTH HEIGHT   (root-window coordinates) */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static volatile sig_atomic_t stop = 0;

static void on_signal (int sig)
{
    (void) sig;
    stop = 1;
}

static double now_seconds (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

static double mean_of (XImage* image, int w, int h)
{
    /* every second pixel of every second row: enough for a mean, half the work */
    double sum = 0.0;
    long count = 0;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2)
        {
            const unsigned long p = XGetPixel (image, x, y);
            const unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            sum += 0.2126 * r + 0.7152 * g + 0.0722 * b;
            ++count;
        }
    return count > 0 ? sum / (double) count : 0.0;
}

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        fprintf (stderr, "usage: poll_region X Y WIDTH HEIGHT\n");
        return 2;
    }
    const int x = atoi (argv[1]), y = atoi (argv[2]), w = atoi (argv[3]), h = atoi (argv[4]);
    Display* display = XOpenDisplay (NULL);
    if (display == NULL || w <= 0 || h <= 0)
    {
        fprintf (stderr, "poll_region: no display or an empty rectangle\n");
        return 1;
    }
    const int screen = DefaultScreen (display);
    const Window root = RootWindow (display, screen);

    XShmSegmentInfo shm = { 0 };
    XImage* image = NULL;
    if (XShmQueryExtension (display))
    {
        image = XShmCreateImage (display, DefaultVisual (display, screen), (unsigned) DefaultDepth (display, screen),
                                 ZPixmap, NULL, &shm, (unsigned) w, (unsigned) h);
        if (image != NULL)
        {
            shm.shmid = shmget (IPC_PRIVATE, (size_t) image->bytes_per_line * (size_t) h, IPC_CREAT | 0600);
            shm.shmaddr = image->data = shmat (shm.shmid, NULL, 0);
            shm.readOnly = False;
            if (shm.shmid < 0 || shm.shmaddr == (void*) -1 || ! XShmAttach (display, &shm))
                image = NULL;
            XSync (display, False);
            /* the segment goes when both sides detach, even if this process is killed */
            shmctl (shm.shmid, IPC_RMID, NULL);
        }
    }
    fprintf (stderr, "poll_region: %s\n", image != NULL ? "shared memory" : "plain requests");

    signal (SIGTERM, on_signal);
    signal (SIGINT, on_signal);
    setvbuf (stdout, NULL, _IOLBF, 0);

    double last = -1.0, before = now_seconds();
    const struct timespec pause = { 0, 1000000 };
    while (! stop)
    {
        double mean;
        if (image != NULL)
        {
            if (! XShmGetImage (display, root, image, x, y, AllPlanes))
                break;
            mean = mean_of (image, w, h);
        }
        else
        {
            XImage* plain = XGetImage (display, root, x, y, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);
            if (plain == NULL)
                break;
            mean = mean_of (plain, w, h);
            XDestroyImage (plain);
        }
        const double seen = now_seconds();
        if (mean != last)
        {
            printf ("%.6f %.6f %.3f\n", before, seen, mean);
            last = mean;
        }
        before = seen;
        nanosleep (&pause, NULL);
    }
    XCloseDisplay (display);
    return 0;
}
