// The game context. (Being built.)
#include "quorlen/quorlen.h"

void quorlen_newgame(quorlen_game *game) {
    createlexpool(&game->texts);
}
void quorlen_destroygame(quorlen_game *game) {
    destroylexpool(&game->texts);
}
