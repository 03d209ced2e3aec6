/* A connect-mode scanner for the Net-Guard flood benchmark: opens TCP
 * connections to one port as fast as connect and close allow (or at a set
 * rate) and resets each at once, from one or more processes and from many
 * loopback source addresses.
 *
 * usage: bench_flood_client PORT ATTEMPTS [-c CLIENTS] [-s SOURCES4] [-6 SOURCES6] [-r RATE] [-t SECONDS]
 *   -c  client processes sharing the attempts (default 1)
 *   -s  IPv4 sources 127.0.0.1 .. taken in turn (default 1: 127.0.0.1 only)
 *   -6  IPv6 sources fd00::1 .. in turn beside the IPv4 ones (needs a local route for fd00::/64)
 *   -r  attempts per second over all clients (default 0: as fast as possible)
 *   -t  time cap in seconds (default 120): a client stops there
 * Prints "connected N failed M seconds S" when all clients are done. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_s(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int attempt(int port, int v6, unsigned index)
{
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    int ok;
    if (v6) {
        const int on = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_FREEBIND, &on, sizeof on);
        struct sockaddr_in6 from = {0}, to = {0};
        from.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "fd00::", &from.sin6_addr);
        from.sin6_addr.s6_addr[12] = (unsigned char)(index >> 24);
        from.sin6_addr.s6_addr[13] = (unsigned char)(index >> 16);
        from.sin6_addr.s6_addr[14] = (unsigned char)(index >> 8);
        from.sin6_addr.s6_addr[15] = (unsigned char)index;
        to.sin6_family = AF_INET6;
        to.sin6_port = htons((unsigned short)port);
        inet_pton(AF_INET6, "fd00::", &to.sin6_addr); /* a local address of the same /64 */
        ok = bind(fd, (struct sockaddr*)&from, sizeof from) == 0 &&
             connect(fd, (struct sockaddr*)&to, sizeof to) == 0;
    } else {
        struct sockaddr_in from = {0}, to = {0};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000000u + index);
        to.sin_family = AF_INET;
        to.sin_port = htons((unsigned short)port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = (index == 1 || bind(fd, (struct sockaddr*)&from, sizeof from) == 0) &&
             connect(fd, (struct sockaddr*)&to, sizeof to) == 0;
    }
    const struct linger reset = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
    return ok;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr,
                "usage: %s PORT ATTEMPTS [-c CLIENTS] [-s SOURCES4] [-6 SOURCES6] [-r RATE] [-t SECONDS]\n",
                argv[0]);
        return 2;
    }
    const int port = atoi(argv[1]);
    const long attempts = atol(argv[2]);
    int clients = 1;
    long sources4 = 1, sources6 = 0;
    double rate = 0, cap = 120;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "-c"))
            clients = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "-s"))
            sources4 = atol(argv[i + 1]);
        else if (!strcmp(argv[i], "-6"))
            sources6 = atol(argv[i + 1]);
        else if (!strcmp(argv[i], "-r"))
            rate = atof(argv[i + 1]);
        else if (!strcmp(argv[i], "-t"))
            cap = atof(argv[i + 1]);
    }
    if (clients < 1)
        clients = 1;
    if (sources4 < 0 || sources4 > 16000000)
        sources4 = 1;
    if (sources4 + sources6 < 1)
        sources4 = 1;

    long* counts = mmap(NULL, sizeof(long) * 2 * (size_t)clients, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (counts == MAP_FAILED)
        return 1;
    const double start = now_s();
    for (int c = 0; c < clients; ++c) {
        if (fork() != 0)
            continue;
        const long share = attempts / clients + (c < attempts % clients ? 1 : 0);
        const double interval = rate > 0 ? (double)clients / rate : 0;
        long connected = 0, failed = 0;
        for (long i = 0; i < share; ++i) {
            if (interval > 0) {
                const double due = start + (double)i * interval + (double)c * interval / clients;
                double t = now_s();
                if (due > t) {
                    struct timespec d = {(time_t)(due - t),
                                         (long)((due - t - (double)(time_t)(due - t)) * 1e9)};
                    nanosleep(&d, NULL);
                }
            }
            if ((i & 255) == 0 && now_s() - start > cap)
                break;
            const long k = (i * clients + c) % (sources4 + sources6);
            const int ok = k < sources4 ? attempt(port, 0, (unsigned)(k + 1))
                                        : attempt(port, 1, (unsigned)(k - sources4 + 1));
            if (ok)
                ++connected;
            else
                ++failed;
        }
        counts[2 * c] = connected;
        counts[2 * c + 1] = failed;
        _exit(0);
    }
    for (int c = 0; c < clients; ++c)
        wait(NULL);
    long connected = 0, failed = 0;
    for (int c = 0; c < clients; ++c) {
        connected += counts[2 * c];
        failed += counts[2 * c + 1];
    }
    printf("connected %ld failed %ld seconds %.3f\n", connected, failed, now_s() - start);
    return 0;
}
