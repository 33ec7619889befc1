#pragma once
// Installs the services of later parts into the start-up and shell hooks, and hands
// pages their routes and tabs. Called once by the app's entry before start-up runs.

struct AppServices;

void installServiceHooks();
void registerPages(const AppServices& services);
