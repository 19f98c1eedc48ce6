// tabletour: a fixed exercise of the tables and the treasure. (Being built.)
int main() {
    return 0;
}
