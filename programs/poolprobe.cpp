// poolprobe: a fixed exercise of the string pool on its own, printing the
// offset each search and add yields.
#include <cstdio>

#include "lexpool/lexpool.h"

int main() {
    lexpool pool;
    std::puts("Creando");
    createlexpool(&pool);
    std::printf("Hola:%d\n", sshsearch(&pool, "Hola"));
    std::printf(">Hola:%d\n", sshadd(&pool, "Hola"));
    std::printf("Hola:%d\n", sshsearch(&pool, "Hola"));
    std::printf("Holass:%d\n", sshsearch(&pool, "Holass"));
    std::printf(">Uhhhh:%d\n", sshadd(&pool, "Uhhhh"));
    std::printf("Hola:%d\n", sshsearch(&pool, "Hola"));
    std::printf(">Hola:%d\n", sshadd(&pool, "Hola"));
    std::printf("Uhhhh:%d\n", sshsearch(&pool, "Uhhhh"));
    std::puts("Destruyendo");
    destroylexpool(&pool);
    std::puts("Terminado");
    return 0;
}
