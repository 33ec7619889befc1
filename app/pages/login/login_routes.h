#pragma once
// Hands the sign-in ("/login", a full-screen dialog page), registration ("/register") and
// recovery ("/forget") routes to the route table.

class LoginRoutes final {
public:
    static void provideRoutes();

    LoginRoutes() = delete;
};
