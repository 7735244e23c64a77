-- The catalogue of login screens ("screens.db"). Statements end with a semicolon at the end of
-- a line; the program runs them one by one.
CREATE TABLE screens (
  URI VARCHAR(255) NOT NULL,
  Name VARCHAR(255),
  Type INT,
  ReleaseDate BIGINT,
  random BOOLEAN,
  URL VARCHAR(255),
  PRIMARY KEY (URI)
);
