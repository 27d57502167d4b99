// Linked with one layer's library whole and only the layers beneath it: it builds
// only while nothing in that layer reaches up.
int main() {
    return 0;
}
