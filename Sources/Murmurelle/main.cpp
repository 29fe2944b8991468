#include <cstdio>

int main() {
    std::puts("Murmurelle : suggestions d'écriture locales, traduction et relecture des réponses.");
    std::puts("L'application n'est pas encore assemblée ; cette version ne fait que se présenter.");
    return 0;
}
